# ternwick_python_environment(VAR): the environment under which Debian's python3 runs the
# package against this build: the built libraries, the package folder, and for a build with
# the address sanitizer its runtime (and libstdc++, or C++ throws are not intercepted) loaded
# first into the uninstrumented interpreter.
find_program(TERNWICK_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(TERNWICK_PYTHON NAMES python3)

function(ternwick_python_environment var)
  set(environment
    "TERNWICK_LIBRARY=$<TARGET_FILE:ternwick>"
    "TERNWICK_BRIDGE_LIBRARY=$<TARGET_FILE:ternwick_bridge>"
    "PYTHONPATH=${PROJECT_SOURCE_DIR}/python"
    "PYTHONDONTWRITEBYTECODE=1")
  if(TERNWICK_SANITIZE MATCHES "address")
    set(preload "")
    foreach(runtime asan stdc++)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${runtime}.so
        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
      list(APPEND preload ${path})
    endforeach()
    string(REPLACE ";" ":" preload "${preload}")
    list(APPEND environment "LD_PRELOAD=${preload}" "ASAN_OPTIONS=detect_leaks=0")
  endif()
  set(${var} "${environment}" PARENT_SCOPE)
endfunction()
