cmake_policy(VERSION 3.25)

# The folders' layer check (cmake/check_layers.cmake), on trees made here:
# each include that runs against the layers fails it with its own line, and
# a tree whose includes follow them passes; so does the real src/.
#   cmake -DCHECK=cmake/check_layers.cmake -DSOURCE=src -DWORK=<folder> -P check_layers_test.cmake
function(run_check tree out_result out_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_text} "${output}${error}" PARENT_SCOPE)
endfunction()

# A tree of one file `file` that includes `header`, beside files that every
# folder may include.
function(make_tree name file header)
  set(tree ${WORK}/${name})
  file(REMOVE_RECURSE ${tree})
  foreach(allowed service/json.h kit/theme.h tiles/movie.h catalogue/filters.h hot/hot_row.h
                  title/playback.h account/profile_tab.h app/nuvelta_app.h)
    file(WRITE ${tree}/${allowed} "#pragma once\n")
  endforeach()
  file(WRITE ${tree}/${file} "#include <QWidget>\n#include \"service/json.h\"\n#include \"${header}\"\n")
  set(tree ${tree} PARENT_SCOPE)
endfunction()

set(failures)

# Includes that run against the layers, each with the words of its fault.
foreach(case
    "catalogue/grid.cpp|hot/hot_row.h|features beside each other"
    "hot/row.cpp|catalogue/filters.h|features beside each other"
    "title/window.cpp|account/profile_tab.h|features beside each other"
    "kit/widgets.cpp|catalogue/filters.h|lies above kit/"
    "service/gateway.cpp|kit/theme.h|lies above service/"
    "service/gateway.cpp|app/nuvelta_app.h|lies above service/"
    "tiles/strip.cpp|hot/hot_row.h|lies above tiles/"
    "account/tab.cpp|app/nuvelta_app.h|lies above account/")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 file)
  list(GET parts 1 header)
  list(GET parts 2 words)
  string(MAKE_C_IDENTIFIER "${file}" name)
  make_tree(${name} ${file} ${header})
  run_check(${tree} result text)
  if(result EQUAL 0)
    list(APPEND failures "${file} including ${header} passed the check")
  elseif(NOT text MATCHES "${file} includes ${header}: [^\n]*${words}")
    list(APPEND failures "${file} including ${header} failed without saying so:\n${text}")
  endif()
endforeach()

# Includes that follow the layers: of the same folder and of lower ones.
foreach(case
    "app/main.cpp|catalogue/filters.h" "catalogue/tab.cpp|tiles/movie.h"
    "hot/section.cpp|kit/theme.h" "tiles/view.cpp|kit/theme.h" "kit/buttons.cpp|service/json.h"
    "title/actions.cpp|title/playback.h")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 file)
  list(GET parts 1 header)
  string(MAKE_C_IDENTIFIER "${file}" name)
  make_tree(${name} ${file} ${header})
  run_check(${tree} result text)
  if(NOT result EQUAL 0)
    list(APPEND failures "${file} including ${header} was refused:\n${text}")
  endif()
endforeach()

run_check(${SOURCE} result text)
if(NOT result EQUAL 0)
  list(APPEND failures "the real tree was refused:\n${text}")
endif()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "the layer check refuses every include against the layers and passes the others")
