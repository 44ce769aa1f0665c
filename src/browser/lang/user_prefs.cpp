/*
 * Reads and writes the language preference held by the service, with the caller's cookie header on
 * both requests. The calling thread waits for the answer, up to ten seconds, so both functions
 * belong on a worker thread.
 */
#include "browser/lang/user_prefs.h"
#include "util/json_text.h"

#include <chrono>
#include <nlohmann/json.hpp>

namespace qm::browser {

namespace {

constexpr std::chrono::seconds kPrefsTimeout{10};
constexpr char kPrefsPath[] = "/v1/me/prefs";

}  // namespace

nlohmann::json fetch_user_prefs(util::HttpClient& client, const std::string& service_origin,
                                const std::string& cookie) {
  util::HttpRequest request;
  request.url = service_origin + kPrefsPath;
  request.headers = {{"cookie", cookie}};
  request.timeout = kPrefsTimeout;
  auto response = client.send(request);
  // nullptr becomes JSON null, the one value callers must test for.
  if (!response || response->status < 200 || response->status > 299) return nullptr;
  // With false, a malformed body gives a discarded value instead of an exception.
  auto body = nlohmann::json::parse(response->body, nullptr, false);
  return body.is_discarded() ? nlohmann::json(nullptr) : body;
}

void put_user_lang(util::HttpClient& client, const std::string& service_origin,
                   const std::string& cookie, const std::string& code) {
  util::HttpRequest request;
  request.method = "PUT";
  request.url = service_origin + kPrefsPath;
  request.headers = {{"cookie", cookie}, {"content-type", "application/json"}};
  request.body = util::json_text(nlohmann::json{{"lang", code}});
  request.timeout = kPrefsTimeout;
  (void)client.send(request);
}

}  // namespace qm::browser
