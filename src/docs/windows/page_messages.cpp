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
  return "window.__QUILLMARK_DOCWAIT__=" + dump(j) + ";";
}

std::string engine_message_call(std::string_view message_json) {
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

}  // namespace qm::docs
