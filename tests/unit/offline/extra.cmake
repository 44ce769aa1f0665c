# The sync pass against the stand-in service runs its script with the build's certificates.
target_compile_definitions(unit_offline PRIVATE QM_BINARY_DIR="${PROJECT_BINARY_DIR}")
target_compile_definitions(unit_offline PRIVATE QM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
