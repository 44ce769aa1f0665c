# qm_filtercheck runs under test.
add_dependencies(unit_shields_filters qm_filtercheck)
target_compile_definitions(unit_shields_filters
                           PRIVATE QM_FILTERCHECK="$<TARGET_FILE:qm_filtercheck>")
# The reference evaluator parses and reads every rule of the packaged lists: most of a test that
# took minutes at -O0 under the sanitizers. Optimised, it still runs under them.
set_source_files_properties(${dir}/rule_evaluator.cpp
                            ${dir}/content_rule_merge_test.cpp
                            PROPERTIES COMPILE_OPTIONS -O1 SKIP_UNITY_BUILD_INCLUSION ON
                                       SKIP_PRECOMPILE_HEADERS ON)
