# The shaded many-colour actions that the colour reduction's tests and benchmarks both draw: one
# library, built once whether the tests, the benchmarks or both are on.
include_guard(GLOBAL)
add_library(orvane_shaded_actions STATIC ${CMAKE_CURRENT_LIST_DIR}/shaded_actions.cpp
                                         ${CMAKE_CURRENT_LIST_DIR}/shaded_actions.h)
orvane_include_root(orvane_shaded_actions tests/support)
target_link_libraries(orvane_shaded_actions PUBLIC orvane_image)
target_compile_options(orvane_shaded_actions PRIVATE ${ORVANE_WARNINGS})
