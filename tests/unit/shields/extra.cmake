# The shields tests read the shipped set from the source tree and sign with the build folder's
# block-list key when they drive the stand-in service.
target_compile_definitions(unit_shields PRIVATE QM_BINARY_DIR="${PROJECT_BINARY_DIR}")
target_compile_definitions(unit_shields PRIVATE QM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
