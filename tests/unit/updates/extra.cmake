# The update tests serve manifests and packages from the local test server.
target_sources(unit_updates PRIVATE ${PROJECT_SOURCE_DIR}/tests/unit/util/test_http_server.cpp)
target_include_directories(unit_updates PRIVATE ${PROJECT_SOURCE_DIR}/tests/unit/util)
