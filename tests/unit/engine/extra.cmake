# The stand-in service and the stand-in engine run from the source tree.
target_compile_definitions(unit_engine PRIVATE QM_BINARY_DIR="${PROJECT_BINARY_DIR}")
target_compile_definitions(unit_engine PRIVATE QM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
