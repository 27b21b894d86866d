# The version of the ABI header against every other place that states one: the configured
# project, the pkg-config file and CMake package version made from it, and the Python
# package's __version__.
include(${SOURCE_DIR}/cmake/abi_version.cmake)
ternwick_abi_version(${SOURCE_DIR}/model_libraries/ternwick/include/ternwick/ternwick_abi.h header)
message(STATUS "ternwick_abi.h: ${header}")

set(failures "")
macro(expect what value)
  if(NOT "${value}" STREQUAL "${header}")
    string(APPEND failures "\n  ${what}: \"${value}\", the header says ${header}")
  endif()
endmacro()

expect("CMake project version" "${PROJECT_VERSION}")

file(STRINGS ${BINARY_DIR}/ternwick.pc pc REGEX "^Version: ")
string(REGEX REPLACE "^Version: " "" pc "${pc}")
expect("${BINARY_DIR}/ternwick.pc" "${pc}")

file(STRINGS ${BINARY_DIR}/ternwickConfigVersion.cmake package
  REGEX "^set\\(PACKAGE_VERSION \"[^\"]*\"\\)$")
string(REGEX REPLACE "^set\\(PACKAGE_VERSION \"([^\"]*)\"\\)$" "\\1" package "${package}")
expect("${BINARY_DIR}/ternwickConfigVersion.cmake" "${package}")

# The Python package keeps its version in _version.py, or else in __init__.py.
set(python "")
foreach(file _version.py __init__.py)
  set(path ${SOURCE_DIR}/python/ternwick/${file})
  if(EXISTS ${path} AND python STREQUAL "")
    file(STRINGS ${path} line REGEX "^__version__ *= *")
    if(line MATCHES "^__version__ *= *[\"']([^\"']*)[\"']")
      set(python ${CMAKE_MATCH_1})
      set(python_file ${path})
    endif()
  endif()
endforeach()
if(python STREQUAL "")
  string(APPEND failures "\n  python/ternwick: no __version__ in _version.py or __init__.py")
else()
  expect("${python_file} __version__" "${python}")
endif()

if(failures)
  message(FATAL_ERROR "versions differ from the ABI header:${failures}")
endif()
message(STATUS "every version is ${header}")
