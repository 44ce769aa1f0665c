# Files that compile alone in a batched build (QM_UNITY): each names a type or helper the same as
# another file of its target, on purpose or because the names fit both, or includes headers
# whose macros break the files after it.
function(qm_unity_alone target)
  if(TARGET ${target})
    set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

set(_src ${PROJECT_SOURCE_DIR}/src)
set(_tests ${PROJECT_SOURCE_DIR}/tests)
# X11's macros (None, Bool, Window, Status).
qm_unity_alone(qm_platform_gtk ${_src}/platform/gtk/shortcuts/global_shortcuts.cpp
               ${_src}/platform/gtk/windows/active_window.cpp)
# Their introspection text and node-info deleter named as those of the menu and interface files.
qm_unity_alone(qm_platform_gtk ${_src}/platform/gtk/tray/status_notifier.cpp
               ${_src}/platform/gtk/dbus/single_instance.cpp)
qm_unity_alone(gtk_platform_test ${_tests}/backend/windows/gtk_focus_grab_test.cpp)
# Its own character classes, named as the full URL parser's.
qm_unity_alone(qm_util ${_src}/util/url_plain.cpp)
# Its own JSON type and writers named as the reader's.
qm_unity_alone(qm_browser ${_src}/browser/storage/record_writer.cpp)
# Streaming readers with their own parse states.
qm_unity_alone(qm_browser ${_src}/browser/import/firefox_session.cpp)
# Test and benchmark files with helpers or doubles of the same name as a neighbour's.
set(_unit ${_tests}/unit)
qm_unity_alone(unit_browser_import ${_unit}/browser_import/hostile_files_test.cpp)
qm_unity_alone(unit_browser_pages ${_unit}/browser_pages/content_ops_test.cpp)
qm_unity_alone(unit_browser_tabs ${_unit}/browser_tabs/tab_shields_test.cpp)
qm_unity_alone(bench_filters ${PROJECT_SOURCE_DIR}/bench/filters/content_rules_compile.cpp)
qm_unity_alone(unit_docs ${_unit}/docs/writeback_test.cpp ${_unit}/docs/commands_test.cpp
               ${_unit}/docs/exports_test.cpp)
qm_unity_alone(unit_engine ${_unit}/engine/program_test.cpp)
qm_unity_alone(unit_offline ${_unit}/offline/doc_commands_test.cpp)
qm_unity_alone(unit_services ${_unit}/services/sealed_file_test.cpp
               ${_unit}/services/session_marker_test.cpp)
# These two name what a neighbour's namespace or using-directive would shadow.
qm_unity_alone(unit_shell ${_unit}/shell/window_list_test.cpp
               ${_unit}/shell/navigation_policy_test.cpp)
qm_unity_alone(unit_shields ${_unit}/shields/shields_runtime_test.cpp)
qm_unity_alone(unit_shields_filters ${_unit}/shields_filters/filter_match_test.cpp)
