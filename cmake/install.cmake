# Install rules: the library with its public headers, the CMake package, the
# pkg-config file, the command with its manual page and bash completion.
include(CMakePackageConfigHelpers)

install(TARGETS query2aql EXPORT query2aqlTargets
    ARCHIVE LIBRARY RUNTIME
    FILE_SET HEADERS
    FILE_SET generated_headers)
install(EXPORT query2aqlTargets NAMESPACE query2aql:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/query2aql)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/query2aqlConfig.cmake.in
    ${PROJECT_BINARY_DIR}/query2aqlConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/query2aql)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/query2aqlConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/query2aqlConfig.cmake
    ${PROJECT_BINARY_DIR}/query2aqlConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/query2aql)

# pkg-config: the library needs simdjson only when linked statically.
configure_file(${PROJECT_SOURCE_DIR}/cmake/query2aql.pc.in ${PROJECT_BINARY_DIR}/query2aql.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/query2aql.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(QUERY2AQL_COMMAND)
    install(TARGETS query2aql_cli RUNTIME)
    install(FILES ${PROJECT_SOURCE_DIR}/docs/query2aql.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${PROJECT_SOURCE_DIR}/cmd/query2aql.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME query2aql)
endif()
