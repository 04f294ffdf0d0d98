# Installed CMake packages of the tree's libraries, and the test that uses one
# from outside the tree.

# project_package(<pkg> TARGETS <lib>... HEADERS <file>...)
# Installs the libraries under lib/, the headers under include/<pkg>/, and a
# package that find_package(<pkg>) finds, with the targets as <pkg>::<lib>.
# The package file is made from <pkg>Config.cmake.in in the calling folder.
# Everything goes into the install component <pkg>.
function(project_package pkg)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "TARGETS;HEADERS")
  set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/${pkg})
  foreach(lib IN LISTS arg_TARGETS)
    target_include_directories(${lib} PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  endforeach()
  install(TARGETS ${arg_TARGETS} EXPORT ${pkg}Targets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${pkg})
  install(FILES ${arg_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${pkg} COMPONENT ${pkg})
  install(EXPORT ${pkg}Targets NAMESPACE ${pkg}:: DESTINATION ${cmake_dir} COMPONENT ${pkg})
  configure_package_config_file(${pkg}Config.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/${pkg}Config.cmake
                                INSTALL_DESTINATION ${cmake_dir})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${pkg}ConfigVersion.cmake
                                   VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${pkg}Config.cmake
                ${CMAKE_CURRENT_BINARY_DIR}/${pkg}ConfigVersion.cmake
          DESTINATION ${cmake_dir} COMPONENT ${pkg})
endfunction()

# project_package_test(<pkg> FILES <path>... [EXPECT <output>])
# A test that installs the component <pkg> into a scratch prefix, checks that
# each of FILES (relative to the prefix) is there, then configures, builds and
# runs the project in the calling folder's consumer/ against that prefix; with
# EXPECT, the consumer must print exactly that. Plain builds only: the
# libraries of a sanitized build would need the sanitizer runtime in the
# consumer.
function(project_package_test pkg)
  if(NOT BUILD_TESTING OR SANITIZERS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "EXPECT" "FILES")
  add_test(NAME ${pkg}_package_test
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DPACKAGE=${pkg}
                   -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/package-test
                   -DCONSUMER_DIR=${CMAKE_CURRENT_SOURCE_DIR}/consumer
                   -DGENERATOR=${CMAKE_GENERATOR} -DC_COMPILER=${CMAKE_C_COMPILER}
                   -DCXX_COMPILER=${CMAKE_CXX_COMPILER} "-DFILES=${arg_FILES}"
                   "-DEXPECTED=${arg_EXPECT}"
                   -P ${PROJECT_SOURCE_DIR}/cmake/package_test.cmake)
  set_tests_properties(${pkg}_package_test PROPERTIES TIMEOUT 120)
endfunction()
