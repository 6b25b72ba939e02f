# One warning list for every target of the project.
add_library(nuvelta_warnings INTERFACE)
target_compile_options(nuvelta_warnings INTERFACE -Wall -Wextra -Wpedantic
                                                  -Wnon-virtual-dtor -Woverloaded-virtual)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(nuvelta_warnings INTERFACE -Wshadow=local)
else()
  target_compile_options(nuvelta_warnings INTERFACE -Wshadow-uncaptured-local)
endif()
if(NUVELTA_WARNINGS_AS_ERRORS)
  target_compile_options(nuvelta_warnings INTERFACE -Werror)
endif()
