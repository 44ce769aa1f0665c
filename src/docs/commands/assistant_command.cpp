#include "docs/commands/assistant_command.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "core/commands/arg_reader.h"
#include "core/commands/caller_checks.h"
#include "docs/commands/doc_caller.h"
#include "util/http_client.h"
#include "util/json_text.h"
#include "util/url.h"

namespace qm::docs {
namespace {

using Json = nlohmann::ordered_json;

constexpr char kOffline[] = R"({"__status":0,"error":"offline"})";

// The service's answer: an object gets its status, any other value passes as it is, and a body
// that is no JSON counts as an empty object.
std::string with_status(long status, const std::string& body) {
  Json value = Json::parse(body, nullptr, false);
  if (value.is_discarded()) value = Json::object();
  if (value.is_object()) value["__status"] = status;
  return util::json_text(value);
}

}  // namespace

core::Answer AssistantCommand::service_request(const std::string& path,
                                               const std::string* body_json) {
  // The main window's cookies, all of them: the service decides what counts as signed in.
  std::optional<std::string> cookie;
  if (auto origin = util::Url::parse(links_.service_origin)) {
    cookie = services::cookie_header_for_host(links_.cookies, origin->hostname());
  }
  auto client = util::http_client();
  if (!client) return core::Answer::error(client.error());
  util::HttpRequest request;
  request.url = links_.service_origin + "/v1/docs-ai/" + path;
  request.headers.push_back({"accept", "application/json"});
  if (cookie) request.headers.push_back({"cookie", *cookie});
  if (body_json) {
    request.method = "POST";
    request.headers.push_back({"content-type", "application/json"});
    request.body = *body_json;
  }
  request.timeout = links_.timeout;
  auto response = client->send(request);
  if (!response) return core::Answer::json(kOffline);
  return core::Answer::json(with_status(response->status, response->body));
}

void AssistantCommand::doc_ai(core::Invocation call) {
  core::ArgReader args(call);
  std::string handle, path;
  if (!args.text("handle", handle) || !args.text("path", path)) {
    call.resolver.reject(args.error());
    return;
  }
  const auto label = check_doc_caller(links_.docs, links_.host, call.caller, handle);
  if (!label) {
    call.resolver.reject(label.error());
    return;
  }
  std::string name;
  {
    auto open = links_.docs.open_docs.lock();
    if (auto it = open->find(*label); it != open->end()) name = it->second.name;
  }
  // The body keeps its members in the order the page sent them.
  Json body;
  {
    const Json all = Json::parse(call.payload, nullptr, false);
    if (all.is_object() && all.contains("body")) body = all["body"];
  }
  if (path == "run") {
    const std::string json = util::json_text(body);
    call.resolver.answer(service_request("run", &json));
  } else if (path == "status") {
    call.resolver.answer(service_request("status", nullptr));
  } else if (path == "queue") {
    if (body.is_null()) return call.resolver.reject("missing body");
    auto id = links_.offline.queue_ai_request(name, util::json_text(body));
    if (!id) return call.resolver.reject(id.error());
    call.resolver.resolve(util::json_text(Json{{"__status", 202}, {"ok", true}, {"queued", *id}}));
  } else if (path == "queued") {
    std::optional<std::string> take;
    if (body.is_object() && body.contains("take") && body["take"].is_string()) {
      take = body["take"].get<std::string>();
    }
    // Read back, so that the answer is JSON whatever the list's text held.
    Json items = Json::parse(links_.offline.ai_queued_items(name, take), nullptr, false);
    if (!items.is_array()) items = Json::array();
    call.resolver.resolve(util::json_text(Json{{"__status", 200}, {"items", std::move(items)}}));
  } else {
    call.resolver.reject(core::kForbidden);
  }
}

}  // namespace qm::docs
