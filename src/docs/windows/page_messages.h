#pragma once

#include <string>
#include <string_view>

namespace qm::docs {

// The scripts the native side runs in document views; every call is guarded by an existence
// test of the page global it names.

// The waiting page's configuration, run before the page loads.
std::string docwait_init_script(std::string_view name, bool local, std::string_view route,
                                std::string_view local_url);
// "window.__qmEngine&&window.__qmEngine(" + message + ");"
std::string engine_message_call(std::string_view message_json);
std::string route_server_message();
std::string route_local_message(std::string_view url);
std::string route_wait_message(std::string_view status_json);
std::string route_offline_message(bool pack, int retry_s);
// "window.__ZORVDOC__&&window.__ZORVDOC__.cmd(" + command + ");"
std::string doc_eval_call(std::string_view command_json);
std::string notice_command(std::string_view level, std::string_view text);
// An error notice with a button that runs a document action.
std::string error_notice_command(std::string_view text, std::string_view button,
                                 std::string_view action);
std::string session_command(std::string_view session_json);
// {"op":"online","online":…}: what the window's probe found.
std::string online_command(bool reachable);

}  // namespace qm::docs
