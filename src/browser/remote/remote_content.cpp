/*
 * Performs the browser pages' blocking HTTP exchanges through a client the caller passes in or,
 * for the new tab task, one made here. The new tab content is fetched as two independent JSON
 * values, a page's source is streamed up to a size limit, and a site report is posted without
 * looking at the answer.
 */
#include "browser/remote/remote_content.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "browser/remote/user_agent.h"
#include "util/json_text.h"
#include "util/utf8.h"

namespace qm::browser {
namespace {

using json = nlohmann::json;

std::optional<std::string> get_json(util::HttpClient& client, const std::string& url) {
  util::HttpRequest req;
  req.url = url;
  req.timeout = kNewtabTimeout;
  auto response = client.send(req);
  if (!response) return std::nullopt;
  // The `false` turns parse exceptions off, so a bad body gives a discarded value instead of a
  // throw.
  const json doc = json::parse(response->body, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  return util::json_text(doc);
}

}  // namespace

NewtabContent fetch_newtab_content(util::HttpClient& client, const std::string& service_origin) {
  NewtabContent out;
  out.hero = get_json(client, service_origin + "/v1/hero");
  out.today = get_json(client, service_origin + "/v1/today");
  return out;
}

NewtabContent newtab_content_task(const std::string& service_origin) {
  auto client = util::http_client();
  if (!client) return {};
  return fetch_newtab_content(*client, service_origin);
}

util::Result<std::string> fetch_page_source(util::HttpClient& client, const std::string& url) {
  util::HttpRequest req;
  req.url = url;
  req.headers = {{"User-Agent", kDesktopUserAgent}};
  req.timeout = kPageSourceTimeout;
  std::string body;
  bool full = false;
  util::HttpStreamHandlers handlers;
  // Only the first 3 MiB are kept, so reading stops there: the answer is the same and a huge
  // page never sits in memory.
  handlers.on_data = [&](std::string_view chunk) {
    // Cannot underflow, since the body never grows past the limit. With 3,145,000 bytes held, room
    // is 728: a chunk of 4,096 bytes adds only its first 728, sets `full` and ends the stream.
    const std::size_t room = kPageSourceLimit - body.size();
    body.append(chunk.substr(0, room));
    full = body.size() == kPageSourceLimit;
    return !full;
  };
  auto head = client.stream(req, handlers);
  // A failure after the limit was reached is ignored, because the body is already complete for
  // this purpose. A failure before it discards the partial body.
  if (!head && !full) return util::fail(head.error().message);
  // The cut at the limit can split a multi-byte character, so the text is repaired only once it is
  // whole.
  return util::utf8_valid(body);
}

void send_site_report(util::HttpClient& client, const std::string& service_origin,
                      const std::string& body_json, const std::optional<std::string>& cookie) {
  util::HttpRequest req;
  req.method = "POST";
  req.url = service_origin + "/v1/browser/report";
  req.headers = {{"Content-Type", "application/json"}};
  if (cookie) req.headers.push_back({"Cookie", *cookie});
  req.body = body_json;
  req.timeout = kReportTimeout;
  (void)client.send(req);
}

}  // namespace qm::browser
