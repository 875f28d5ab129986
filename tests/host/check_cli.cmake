# Runs PROGRAM with ARGS ("|"-separated) and checks its exit code (RC, when given) and that its
# output, standard error included, matches the regular expression EXPECT.
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${PROGRAM} ${args} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
set(all "${out}${err}")
string(REPLACE "\n" " " flat "${all}")
if(DEFINED RC AND NOT rc STREQUAL RC)
  message(FATAL_ERROR "exit code ${rc}, expected ${RC}:\n${all}")
endif()
if(NOT flat MATCHES "${EXPECT}")
  message(FATAL_ERROR "output does not match \"${EXPECT}\":\n${all}")
endif()
