# What tools/run.sh builds: the program alone, with package checks and configuring skipped when
# nothing changed.
add_test(NAME run_sh_builds_only_the_program
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/build_program_test.sh ${PROJECT_SOURCE_DIR})
