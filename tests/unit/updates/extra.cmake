# The update tests serve manifests and packages from the test server (tests/support), and sign
# with the updater key of the build folder.
target_compile_definitions(unit_updates PRIVATE QM_BINARY_DIR="${PROJECT_BINARY_DIR}")
target_compile_definitions(unit_updates PRIVATE QM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
