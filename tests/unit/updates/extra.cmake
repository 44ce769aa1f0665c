# The update tests serve manifests and packages from the local test server, and sign with the
# updater key of the build folder.
target_sources(unit_updates PRIVATE ${PROJECT_SOURCE_DIR}/tests/unit/util/test_http_server.cpp)
target_include_directories(unit_updates PRIVATE ${PROJECT_SOURCE_DIR}/tests/unit/util)
target_compile_definitions(unit_updates PRIVATE QM_BINARY_DIR="${PROJECT_BINARY_DIR}")
target_compile_definitions(unit_updates PRIVATE QM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
