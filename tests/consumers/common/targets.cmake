# The two programs every consumer project builds, linked as a consumer would.
# No C++ standard is set here: the library's target passes on what it needs.
add_executable(consumer ${CMAKE_CURRENT_LIST_DIR}/consumer.cpp)
target_link_libraries(consumer PRIVATE query2aql::query2aql)
add_executable(example ${QUERY2AQL_SOURCE}/examples/library/main.cpp)
target_link_libraries(example PRIVATE query2aql::query2aql)
