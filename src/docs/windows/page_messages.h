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

}  // namespace qm::docs
