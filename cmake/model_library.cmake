# ternwick_model_library(NAME MODELS source...): a model library of the ternwick interface.
# The models' sources and the shared framework (ternwick_framework) make lib<NAME>.so, which
# exports exactly the eight entry points of the ABI header. The describe step links the same
# objects into a program that writes what each registered model states of itself; that text
# goes into the library file (section ".ternwick.models") and into
# <binary dir>/<NAME>.models.json, which build steps such as the docs read.
#
# Sets <NAME>_description (the JSON file) in the caller's scope.
function(ternwick_model_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "MODELS")
  if(NOT arg_MODELS)
    message(FATAL_ERROR "ternwick_model_library(${name}): no MODELS")
  endif()
  add_library(${name}_models OBJECT ${arg_MODELS})
  target_include_directories(${name}_models PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_models PUBLIC ternwick_framework)
  set_target_properties(${name}_models PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

  set(json ${CMAKE_CURRENT_BINARY_DIR}/${name}.models.json)
  set(section ${CMAKE_CURRENT_BINARY_DIR}/${name}_description_section.cpp)
  # Object libraries linked directly put their objects into the linking target.
  add_executable(${name}_describe ${TERNWICK_DESCRIBE_SOURCE})
  target_link_libraries(${name}_describe PRIVATE ${name}_models ternwick_framework
    nlohmann_json::nlohmann_json)
  set_target_properties(${name}_describe PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  add_custom_command(OUTPUT ${json} ${section}
    COMMAND ${name}_describe ${json} ${section}
    DEPENDS ${name}_describe
    COMMENT "Describing the models of ${name}")

  add_library(${name} SHARED ${section})
  target_link_libraries(${name} PRIVATE ${name}_models ternwick_framework)
  target_link_options(${name} PRIVATE -Wl,--version-script=${TERNWICK_VERSION_SCRIPT} -Wl,-z,defs)
  set_target_properties(${name} PROPERTIES
    LINK_DEPENDS ${TERNWICK_VERSION_SCRIPT}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  set(${name}_description ${json} PARENT_SCOPE)
endfunction()
