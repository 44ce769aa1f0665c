/*
 * Builds the JavaScript snippets and JSON messages that the native side hands to document pages.
 * The message functions return plain JSON text, which engine_message_call or doc_eval_call then
 * wraps in a guarded call to the page.
 */
#include "docs/windows/page_messages.h"
#include "util/json_text.h"

#include <nlohmann/json.hpp>

namespace qm::docs {
namespace {

// Page texts may hold anything; invalid UTF-8 becomes U+FFFD instead of failing the dump.
std::string dump(const nlohmann::ordered_json& j) {
  return util::json_text(j);
}

}  // namespace

std::string docwait_init_script(std::string_view name, bool local, std::string_view route,
                                std::string_view local_url) {
  nlohmann::ordered_json j;
  j["name"] = std::string(name);
  j["local"] = local;
  j["route"] = std::string(route);
  j["local_url"] = std::string(local_url);
  // JSON is used directly as a JavaScript object literal, so names with quotes or backslashes need
  // no further escaping.
  return "window.__QUILLMARK_DOCWAIT__=" + dump(j) + ";";
}

std::string engine_message_call(std::string_view message_json) {
  // The message is inserted unquoted and must already be valid JSON. A page without the receiver
  // ignores the call.
  return "window.__qmEngine&&window.__qmEngine(" + std::string(message_json) + ");";
}

std::string route_server_message() {
  return R"({"route":"server"})";
}

std::string route_local_message(std::string_view url) {
  nlohmann::ordered_json j;
  j["route"] = "local";
  j["url"] = std::string(url);
  return dump(j);
}

std::string route_wait_message(std::string_view status_json) {
  nlohmann::ordered_json j;
  j["route"] = "wait";
  // The status is parsed so that it nests as an object, not as a quoted string. Exceptions are
  // off: malformed text yields a discarded value, replaced by null on the next line.
  j["status"] = nlohmann::ordered_json::parse(status_json, nullptr, false);
  if (j["status"].is_discarded()) j["status"] = nullptr;
  return dump(j);
}

std::string route_offline_message(bool pack, int retry_s) {
  nlohmann::ordered_json j;
  j["route"] = "offline";
  j["pack"] = pack;
  j["retry_s"] = retry_s;
  return dump(j);
}

std::string doc_eval_call(std::string_view command_json) {
  return "window.__ZORVDOC__&&window.__ZORVDOC__.cmd(" + std::string(command_json) + ");";
}

std::string notice_command(std::string_view level, std::string_view text) {
  nlohmann::ordered_json j;
  j["op"] = "notice";
  j["level"] = std::string(level);
  j["text"] = std::string(text);
  return dump(j);
}

std::string error_notice_command(std::string_view text, std::string_view button,
                                 std::string_view action) {
  nlohmann::ordered_json j;
  j["op"] = "notice";
  j["level"] = "error";
  j["text"] = std::string(text);
  j["button"] = std::string(button);
  j["action"] = std::string(action);
  return dump(j);
}

std::string online_command(bool reachable) {
  nlohmann::ordered_json j;
  j["op"] = "online";
  j["online"] = reachable;
  return dump(j);
}

std::string session_command(std::string_view session_json) {
  nlohmann::ordered_json j;
  j["op"] = "session";
  // As with the wait status, unreadable input still gives a usable command: "{bad" becomes
  // {"op":"session","session":null}.
  j["session"] = nlohmann::ordered_json::parse(session_json, nullptr, false);
  if (j["session"].is_discarded()) j["session"] = nullptr;
  return dump(j);
}

}  // namespace qm::docs
