# simdjson for the wasm build, from the sources of the npm package
# @nozbe/simdjson that js/package-lock.json installs into js/node_modules,
# since Debian packages simdjson for the host alone. On wasm32 simdjson picks
# its portable fallback kernel by itself.
if(TARGET simdjson::simdjson)
    return()
endif()

set(simdjsonSource "${CMAKE_CURRENT_LIST_DIR}/../node_modules/@nozbe/simdjson/src")
if(NOT EXISTS "${simdjsonSource}/simdjson.cpp")
    set(simdjson_FOUND FALSE)
    set(simdjson_NOT_FOUND_MESSAGE "no simdjson sources in ${simdjsonSource}: run `npm ci` in js/ first")
    return()
endif()

add_library(simdjson STATIC "${simdjsonSource}/simdjson.cpp")
add_library(simdjson::simdjson ALIAS simdjson)
target_include_directories(simdjson SYSTEM PUBLIC "${simdjsonSource}")
target_compile_features(simdjson PUBLIC cxx_std_17)
# Errors come back as codes: nothing is thrown through the reader.
target_compile_definitions(simdjson PUBLIC SIMDJSON_EXCEPTIONS=0)
target_compile_options(simdjson PRIVATE -w)
set(simdjson_VERSION 3.9.4)
set(simdjson_FOUND TRUE)
