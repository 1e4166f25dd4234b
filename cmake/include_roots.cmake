# Include roots: a target sees only the headers of its own folders and of the libraries it links.
#
# orvane_include_root(TARGET FOLDER...) makes a folder of its own for TARGET in the build folder,
# holding one symbolic link per FOLDER (a path inside the project, such as `conversion` or
# `tests/support`) to that source folder, and adds it to TARGET's public include folders. So
# `#include "conversion/loader.h"` resolves only for targets that link orvane_conversion, and a
# library that includes a header of a library it does not link fails to build.
function(orvane_include_root target)
  set(root ${PROJECT_BINARY_DIR}/include_roots/${target})
  foreach(folder IN LISTS ARGN)
    set(link ${root}/${folder})
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${link} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
