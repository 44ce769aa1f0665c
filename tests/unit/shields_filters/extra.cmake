# qm_filtercheck runs under test.
add_dependencies(unit_shields_filters qm_filtercheck)
target_compile_definitions(unit_shields_filters
                           PRIVATE QM_FILTERCHECK="$<TARGET_FILE:qm_filtercheck>")
