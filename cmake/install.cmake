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

# An installed static library ends up in executables built position
# independent (the compilers' usual default) and in shared libraries.
set_target_properties(query2aql PROPERTIES POSITION_INDEPENDENT_CODE ON)

# pkg-config: the paths are found from where the file lies, so that an
# install to any prefix (cmake --install --prefix P), or moved afterwards,
# still names its own headers and library. The static library needs
# simdjson on every link line; the shared one carries it itself.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
    set(QUERY2AQL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
    set(QUERY2AQL_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
    set(QUERY2AQL_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
    file(RELATIVE_PATH pcToPrefix "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
    string(REGEX REPLACE "/$" "" pcToPrefix "${pcToPrefix}")
    set(QUERY2AQL_PC_PREFIX "\${pcfiledir}/${pcToPrefix}")
    set(QUERY2AQL_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
    set(QUERY2AQL_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
get_target_property(libraryType query2aql TYPE)
if(libraryType STREQUAL "STATIC_LIBRARY")
    set(QUERY2AQL_PC_REQUIRES "Requires")
else()
    set(QUERY2AQL_PC_REQUIRES "Requires.private")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/query2aql.pc.in ${PROJECT_BINARY_DIR}/query2aql.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/query2aql.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(QUERY2AQL_COMMAND)
    install(TARGETS query2aql_cli RUNTIME)
    install(FILES ${PROJECT_SOURCE_DIR}/docs/query2aql.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${PROJECT_SOURCE_DIR}/cmd/query2aql.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME query2aql)
endif()
