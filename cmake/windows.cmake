# The Windows build (MinGW-w64 cross build, see mingw-w64.cmake): what differs from Linux.
# - No Qt: the window is the Win32 one in ui/win32, started by app/win32.
# - CLI11, stb_image_write and toml++ are header-only: their headers come from the build machine's copy,
#   placed in folders of their own so that no other build-machine header can reach the cross
#   compiler.
# - GoogleTest is built from the sources Debian ships, with the same compiler.

set(ORVANE_GUI OFF)

set(ORVANE_CLI11_HEADERS /usr/include/CLI CACHE PATH "CLI11's header folder (CLI/CLI.hpp)")
if(ORVANE_CLI AND NOT TARGET CLI11::CLI11)
  set(cli11_include ${CMAKE_BINARY_DIR}/third_party/cli11)
  file(COPY ${ORVANE_CLI11_HEADERS} DESTINATION ${cli11_include})
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${cli11_include})
endif()

# stb_image_write (the PNG writer) is header-only too: the one header is copied into a folder of
# its own in the same way. The tests read GIF and PNG files back with stb_image, copied likewise.
set(ORVANE_STB_HEADERS /usr/include/stb CACHE PATH "stb's header folder (stb_image_write.h)")
if(NOT TARGET orvane_stb_write)
  set(stb_write_include ${CMAKE_BINARY_DIR}/third_party/stb_write)
  file(COPY ${ORVANE_STB_HEADERS}/stb_image_write.h DESTINATION ${stb_write_include}/stb)
  add_library(orvane_stb_write INTERFACE)
  target_include_directories(orvane_stb_write SYSTEM INTERFACE ${stb_write_include})
endif()
if(ORVANE_TESTS AND NOT TARGET orvane_stb_read_for_tests)
  set(stb_read_include ${CMAKE_BINARY_DIR}/third_party/stb_read_for_tests)
  file(COPY ${ORVANE_STB_HEADERS}/stb_image.h DESTINATION ${stb_read_include}/stb)
  add_library(orvane_stb_read_for_tests INTERFACE)
  target_include_directories(orvane_stb_read_for_tests SYSTEM INTERFACE ${stb_read_include})
endif()

# toml++ (the project file's reader) is header-only too: its folder is copied the same way.
set(ORVANE_TOMLPLUSPLUS_HEADERS /usr/include/toml++ CACHE PATH "toml++'s header folder (toml.h)")
if(NOT TARGET orvane_tomlplusplus)
  set(toml_include ${CMAKE_BINARY_DIR}/third_party/tomlplusplus)
  file(COPY ${ORVANE_TOMLPLUSPLUS_HEADERS} DESTINATION ${toml_include})
  add_library(orvane_tomlplusplus INTERFACE)
  target_include_directories(orvane_tomlplusplus SYSTEM INTERFACE ${toml_include})
endif()

set(ORVANE_GOOGLETEST_SOURCES /usr/src/googletest CACHE PATH "GoogleTest's source folder")
if(ORVANE_TESTS AND NOT TARGET GTest::gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${ORVANE_GOOGLETEST_SOURCES} ${CMAKE_BINARY_DIR}/third_party/googletest
                   EXCLUDE_FROM_ALL SYSTEM)
  foreach(lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
  # On Linux GoogleMock's headers stand beside GoogleTest's in /usr/include; give every test
  # program them here too.
  target_link_libraries(gtest_main PUBLIC gmock)
  # One test per program: every Wine start costs time, so ctest runs each program whole
  # instead of each of its cases in a process of its own.
  set(ORVANE_ONE_TEST_PER_PROGRAM ON)
endif()

# Under Wine the build machine's root is drive Z:, so the BMP suite's Unix path is handed to the
# Windows tests as Z:/... (a path without a drive would hang on the current drive).
# The same holds for the programs the tests start (ORVANE_HOST_DRIVE before a build path).
if(CMAKE_CROSSCOMPILING AND CMAKE_HOST_UNIX)
  set(ORVANE_HOST_DRIVE "Z:")
  file(REAL_PATH "${ORVANE_BMPSUITE_DEFAULT}" bmpsuite_unix)
  set(ORVANE_BMPSUITE_DEFAULT "${ORVANE_HOST_DRIVE}${bmpsuite_unix}")
endif()
