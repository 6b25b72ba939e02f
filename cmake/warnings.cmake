# One warning list for every target of the project.
add_library(nuvelta_warnings INTERFACE)
target_compile_options(nuvelta_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow=local
                                                  -Wnon-virtual-dtor -Woverloaded-virtual)
if(NUVELTA_WARNINGS_AS_ERRORS)
  target_compile_options(nuvelta_warnings INTERFACE -Werror)
endif()
