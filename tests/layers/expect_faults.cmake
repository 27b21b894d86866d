# tools/check-layers on the fixture tree: exit 1 and exactly these faults.
execute_process(COMMAND ${CHECK} ${TREE} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
set(expected
  "check-layers: framework/system_model_base.h:3: includes \"models/amdem.h\" (framework may not include models)"
  "check-layers: host_io/host_callback_table.h:3: includes \"framework/system_model_base.h\" (host_io may not include framework)"
  "check-layers: plugin/exports.cpp:2: includes \"models/amdem.h\" (plugin may not include models)"
  "check-layers: plugin/exports.cpp:3: includes \"missing.h\", which is no file of the library")
string(REGEX MATCHALL "[^\n]+" got "${err}")
list(SORT got)
if(NOT rc EQUAL 1 OR NOT got STREQUAL expected)
  list(JOIN got "\n  " got)
  list(JOIN expected "\n  " expected)
  message(FATAL_ERROR "exit ${rc}, faults:\n  ${got}\nexpected exit 1 and:\n  ${expected}")
endif()
