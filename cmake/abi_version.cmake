# ternwick_abi_version(HEADER OUT): the version the ABI header writes
# (TERNWICK_VERSION_MAJOR, _MINOR, _REVISION) as "MAJOR.MINOR.REVISION". Used by the project
# before project() and by the test that holds every other version to it.
function(ternwick_abi_version header out)
  file(STRINGS ${header} lines REGEX "^#define TERNWICK_VERSION_(MAJOR|MINOR|REVISION) [0-9]+$")
  set(parts "")
  foreach(part MAJOR MINOR REVISION)
    if(NOT "${lines}" MATCHES "TERNWICK_VERSION_${part} ([0-9]+)")
      message(FATAL_ERROR "${header} defines no TERNWICK_VERSION_${part}")
    endif()
    list(APPEND parts ${CMAKE_MATCH_1})
  endforeach()
  list(JOIN parts "." version)
  set(${out} ${version} PARENT_SCOPE)
endfunction()
