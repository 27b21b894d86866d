# Install layout, CMake package, pkg-config file and the Debian package.
#
#   PREFIX/lib/libternwick.so                 the model library, libternwick_soft.so the soft
#                                             demappers beside it (and libternwick_bridge.so,
#                                             the bridge behind the Python package)
#   PREFIX/include/ternwick/ternwick_abi.h    the one ABI header
#   PREFIX/bin/ternwick-host                  finds the library at ../lib from its own folder
#   PREFIX/share/doc/ternwick/                README.md, LICENSE, CHANGELOG.md, the Debian
#                                             copyright file
#   PREFIX/share/doc/ternwick/html/           the model reference site (index.html)
#   PREFIX/share/man/man1, man7               ternwick-host(1), ternwick-MODEL(7)
#   PREFIX/lib/cmake/ternwick/                find_package(ternwick): ternwick::abi, ternwick::ternwick
#   PREFIX/lib/pkgconfig/ternwick.pc
#   PREFIX/lib/python3/dist-packages/ternwick/
#
# Everything goes to lib, not to a multiarch folder, because the tool and the Python package
# find the library relative to themselves.
include(CMakePackageConfigHelpers)

set(TERNWICK_LIB_DIR lib)
set(TERNWICK_CMAKE_DIR ${TERNWICK_LIB_DIR}/cmake/ternwick)

set_target_properties(ternwick_abi PROPERTIES EXPORT_NAME abi)
install(TARGETS ternwick ternwick_abi EXPORT ternwick_targets
  LIBRARY DESTINATION ${TERNWICK_LIB_DIR})
install(TARGETS ternwick_soft ternwick_bridge LIBRARY DESTINATION ${TERNWICK_LIB_DIR})
install(TARGETS ternwick-host RUNTIME DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/model_libraries/ternwick/include/ternwick/ternwick_abi.h
  DESTINATION include/ternwick)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${CMAKE_CURRENT_LIST_DIR}/debian/copyright
  DESTINATION share/doc/ternwick)
# The model reference as tools/build-docs makes it (the docs target; the docs_site test builds
# the same): what was built is installed, the site and the man pages, not their sources.
add_custom_target(docs COMMAND ${PROJECT_SOURCE_DIR}/tools/build-docs ${TERNWICK_DOCS_OUTPUT}
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} USES_TERMINAL
  COMMENT "Building the model reference (tools/build-docs)")
install(DIRECTORY ${TERNWICK_DOCS_OUTPUT}/html/ DESTINATION share/doc/ternwick/html OPTIONAL
  PATTERN ".buildinfo" EXCLUDE)
foreach(section 1 7)
  install(DIRECTORY ${TERNWICK_DOCS_OUTPUT}/man/ DESTINATION share/man/man${section} OPTIONAL
    FILES_MATCHING PATTERN "*.${section}")
endforeach()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/ternwick
  DESTINATION ${TERNWICK_LIB_DIR}/python3/dist-packages
  FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)

install(EXPORT ternwick_targets NAMESPACE ternwick:: DESTINATION ${TERNWICK_CMAKE_DIR}
  FILE ternwickTargets.cmake)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ternwickConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/ternwickConfig.cmake INSTALL_DESTINATION ${TERNWICK_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ternwickConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ternwickConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/ternwickConfigVersion.cmake DESTINATION ${TERNWICK_CMAKE_DIR})

# The .pc file locates itself (pcfiledir), so one file serves every prefix and the package.
configure_file(${CMAKE_CURRENT_LIST_DIR}/ternwick.pc.in ${CMAKE_CURRENT_BINARY_DIR}/ternwick.pc
  @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ternwick.pc DESTINATION ${TERNWICK_LIB_DIR}/pkgconfig)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ternwick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ternwick")
set(CPACK_PACKAGE_CONTACT "ternwick maintainers <ternwick@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "signal-processing system models for time-stepped communication-chain simulators")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "A plug-in library of demodulators and detectors that a simulator loads at run time and\ndrives one sample at a time through plain C entry points. The package holds the library,\nits ABI header, the ternwick-host tool, CMake and pkg-config files and a Python front end.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The site's maths come from Debian's MathJax, linked, not copied.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3, python3-numpy, libjs-mathjax")
# Python writes __pycache__ beside the package at import; prerm takes it away again.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/prerm)
# One package per component: ternwick (the libraries, tool, headers, Python package and
# reference) and, where the GNU Radio blocks are built, ternwick-gnuradio, which alone depends on
# GNU Radio.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME ternwick)
set(CPACK_DEBIAN_GNURADIO_PACKAGE_NAME ternwick-gnuradio)
set(CPACK_DEBIAN_GNURADIO_PACKAGE_DEPENDS "ternwick (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_GNURADIO_DESCRIPTION
  "GNU Radio blocks of the ternwick models: one block per model, in Python and GNU Radio\nCompanion, streaming through the installed ternwick libraries.")
set(CPACK_DEBIAN_GNURADIO_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/gnuradio/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
