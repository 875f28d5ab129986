# Runs PROGRAM with ARGS ("|"-separated) and checks its exit code (RC, when given) and that its
# output, standard error included, matches the regular expression EXPECT. With WORK, a folder of
# the test's own: made empty first, standing for "WORK/" in ARGS (which begins a file pattern
# there: a "%" of the folder's own path is written "%%"), and removed afterwards.
string(REPLACE "|" ";" args "${ARGS}")
if(DEFINED WORK)
  file(REMOVE_RECURSE "${WORK}")
  file(MAKE_DIRECTORY "${WORK}")
  string(REPLACE "%" "%%" work_pattern "${WORK}")
  string(REPLACE "WORK/" "${work_pattern}/" args "${args}")
endif()
execute_process(COMMAND ${PROGRAM} ${args} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(DEFINED WORK)
  file(REMOVE_RECURSE "${WORK}")
endif()
set(all "${out}${err}")
string(REPLACE "\n" " " flat "${all}")
if(DEFINED RC AND NOT rc STREQUAL RC)
  message(FATAL_ERROR "exit code ${rc}, expected ${RC}:\n${all}")
endif()
if(NOT flat MATCHES "${EXPECT}")
  message(FATAL_ERROR "output does not match \"${EXPECT}\":\n${all}")
endif()
