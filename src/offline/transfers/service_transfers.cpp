/*
 * Builds the HTTP requests to the service and turns the answers into small result types. Every
 * exchange goes through send(), which applies the stall time, the size limit and the stop flag, so
 * the functions above it deal with just statuses and bodies. JSON answers pass through one strict
 * parser, and ids are checked before they enter a path. Most functions make a single request;
 * wopi_write_back() chains three, where the token from the first opens the way to the other two
 * and the second supplies what the conflict test needs.
 */
#include "offline/transfers/service_transfers.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "offline/state/cloud_cache.h"
#include "util/encoding.h"
#include "util/json_text.h"
#include "util/strict_json.h"

namespace qm::offline {

namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr char kBadId[] = "bad id";
// What a body that should be JSON and is not gives, as the client's own failures give a text.
constexpr char kNotJson[] = "error decoding response body";
constexpr char kTooLarge[] = "answer too large";

// Without a `stop` flag an exchange cannot be ended this way.
bool stopped(const TransferLimits& limits) {
  return limits.stop && limits.stop->load();
}

bool is_2xx(long status) {
  return status >= 200 && status <= 299;
}

std::string http_text(const char* prefix, long status) {
  return std::string(prefix) + std::to_string(status);
}

util::HttpRequest request(std::string method, std::string url) {
  util::HttpRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  return r;
}

void add_cookie(util::HttpRequest& r, const std::string& cookie) {
  r.headers.push_back({"cookie", cookie});
}

// The strict reader bounds the nesting a service answer may use; anything else is no JSON.
Json parse_or_discard(const std::string& body) {
  // A discarded value stands for "not JSON" and differs from a JSON null, which is what the valid
  // body `null` gives.
  Json j;
  if (!util::parse_strict_json(body, j)) return Json(Json::value_t::discarded);
  return j;
}

// One exchange within the limits: the answer is held whole only up to `max_body`.
util::HttpResult<util::HttpResponse> send(util::HttpClient& client, const TransferLimits& limits,
                                          util::HttpRequest r) {
  // A request with a time-out of its own (the assistant thinks in silence) is bound by that.
  if (!r.timeout) r.stall = limits.stall;
  util::HttpResponse response;
  bool too_large = false;
  util::HttpStreamHandlers handlers;
  handlers.on_head = [&](const util::HttpResponseHead&) { return !stopped(limits); };
  handlers.on_data = [&](std::string_view chunk) {
    // The body never grows past `max_body`, so the subtraction cannot wrap, as adding the two
    // sizes might. With a limit of 10 and 8 bytes held, a chunk of 2 still fits and a chunk of 3
    // ends the exchange.
    if (chunk.size() > limits.max_body - response.body.size()) {
      too_large = true;
      return false;
    }
    response.body.append(chunk);
    return true;
  };
  // Lets a quit end an exchange while the peer is silent, without waiting for the time-out.
  handlers.on_wait = [&] { return !stopped(limits); };
  auto head = client.stream(r, handlers);
  // Looked at before the stream's own result, so an answer that is too large is reported as such
  // whatever the stream returned after the handler refused the chunk.
  if (too_large) return util::fail(util::HttpError{util::HttpError::Kind::other, kTooLarge});
  if (!head) return util::fail(head.error());
  // Fills in just the status and header part of the response; the body gathered by the handler
  // stays in place.
  static_cast<util::HttpResponseHead&>(response) = std::move(*head);
  return response;
}

// A missing member and one that is not a string both read as empty. The caller makes sure that
// `object` is an object.
std::string member_text(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace

std::string version_text(const std::string* header_value) {
  if (!header_value) return {};
  for (unsigned char c : *header_value) {
    // One byte out of range rejects the whole value, since a shortened version text could match
    // the wrong version. Callers cannot tell this from a missing header.
    if (c != '\t' && (c < 32 || c > 126)) return {};
  }
  return *header_value;
}

std::uint32_t grace_hours_of(const std::string& body) {
  const Json j = parse_or_discard(body);
  if (!j.is_object()) return 24;
  auto it = j.find("offline_grace_hours");
  if (it == j.end() || !it->is_number_integer()) return 24;
  std::uint64_t n = 0;
  // The library keeps signed and unsigned integers apart, so each is read as its own type. A
  // negative number falls through to 24, and 12.5 was already turned away as no integer.
  if (it->is_number_unsigned()) {
    n = it->get<std::uint64_t>();
  } else if (it->get<std::int64_t>() >= 0) {
    n = static_cast<std::uint64_t>(it->get<std::int64_t>());
  } else {
    return 24;
  }
  // The range is applied in 64 bits, before the narrowing: 4294967297 becomes 24, where a cast
  // made first would leave 1.
  return n == 0 ? 1 : n > 24 ? 24 : static_cast<std::uint32_t>(n);
}

std::string assistant_answer(long status, const std::string& body) {
  Json value = parse_or_discard(body);
  // A body that is not JSON still yields an object, so the status is kept: a plain-text 503
  // becomes {"__status":503}. An array or a number passes through without a status, and a
  // "__status" sent by the service is overwritten.
  if (value.is_discarded()) value = Json::object();
  if (value.is_object()) value["__status"] = status;
  return util::json_text(value);
}

bool probe_office_health(util::HttpClient& client, const std::string& origin,
                         const TransferLimits& limits) {
  auto r = request("GET", origin + "/v1/office/health");
  // With a time-out of its own the probe is not bound by the longer stall time in send().
  r.timeout = 8s;
  auto answer = send(client, limits, r);
  if (!answer) return false;
  // A 404 or a 503 still proves that something answers at this origin, while 500 or 502 counts as
  // unreachable.
  return answer->status < 500 || answer->status == 503;
}

StatusAnswer fetch_docs_ai_status(util::HttpClient& client, const std::string& origin,
                                  const std::string& cookie, const TransferLimits& limits) {
  auto r = request("GET", origin + "/v1/docs-ai/status");
  add_cookie(r, cookie);
  r.timeout = 10s;
  auto answer = send(client, limits, r);
  if (!answer) return {};
  // 401 is the one status that says the user is signed out. Others outside 2xx, such as 403 or
  // 500, come back as `failed`, which the sync pass treats as no answer.
  if (answer->status == 401) return {StatusAnswer::Kind::unauthorized, 24};
  if (!is_2xx(answer->status)) return {};
  return {StatusAnswer::Kind::signed_in, grace_hours_of(answer->body)};
}

util::Result<std::string> run_docs_ai(util::HttpClient& client, const std::string& origin,
                                      const std::string& cookie, const std::string& body_json,
                                      const TransferLimits& limits) {
  auto r = request("POST", origin + "/v1/docs-ai/run");
  add_cookie(r, cookie);
  r.headers.push_back({"content-type", "application/json"});
  r.body = body_json;
  r.timeout = 150s;
  auto answer = send(client, limits, r);
  if (!answer) return util::fail(answer.error().message);
  const long status = answer->status;
  // This line decides whether a queued request is sent again. A 500 is an error and the item stays
  // unanswered in the queue; a 400 or a 503 becomes a value, which the sync pass stores as the
  // result.
  if (status >= 500 && status != 503) return util::fail(http_text("HTTP ", status));
  std::string value = assistant_answer(status, answer->body);
  // Stored in "outbox.bin", an answer this deep would make the whole file unreadable.
  if (json_depth(value) > kMaxItemJsonDepth) return util::fail("answer nested too deeply");
  return value;
}

util::Result<CloudDownload> download_cloud_file(util::HttpClient& client, const std::string& origin,
                                                const std::string& cookie, std::string_view id,
                                                const TransferLimits& limits) {
  if (!is_cloud_file_id(id)) return util::fail(kBadId);
  auto r = request("GET", origin + "/v1/office/files/" + std::string(id) + "/download");
  add_cookie(r, cookie);
  // No time-out is set, so a large document may take as long as it needs while bytes keep coming;
  // the same holds for the uploads below.
  auto answer = send(client, limits, r);
  if (!answer) return util::fail(answer.error().message);
  if (!is_2xx(answer->status)) return util::fail(http_text("download: HTTP ", answer->status));
  CloudDownload out;
  out.version = version_text(util::find_header(answer->headers, "x-wopi-itemversion"));
  out.bytes = std::move(answer->body);
  return out;
}

util::Status upload_cloud_copy(util::HttpClient& client, const std::string& origin,
                               const std::string& cookie, std::string_view name,
                               std::string_view bytes, const TransferLimits& limits) {
  // Encoded so that a space or an "&" in the name stays part of the name in the query.
  auto r = request("PUT", origin + "/v1/office/files?name=" + util::percent_encode(name));
  add_cookie(r, cookie);
  r.headers.push_back({"content-type", "application/octet-stream"});
  r.body = bytes;
  auto answer = send(client, limits, r);
  if (!answer) return util::fail(answer.error().message);
  if (!is_2xx(answer->status)) return util::fail(http_text("copy: HTTP ", answer->status));
  return {};
}

WriteBackOutcome wopi_write_back(util::HttpClient& client, const std::string& origin,
                                 const std::string& cookie, std::string_view id,
                                 std::string_view bytes, std::string_view base_version, bool force,
                                 const TransferLimits& limits) {
  using Kind = WriteBackOutcome::Kind;
  // Tested first, because the id becomes part of the path in all three requests.
  if (!is_cloud_file_id(id)) return {Kind::error, kBadId};
  const std::string file(id);

  auto open = request("POST", origin + "/v1/office/files/" + file + "/open");
  add_cookie(open, cookie);
  open.headers.push_back({"content-type", "application/json"});
  open.body = "{}";
  auto opened = send(client, limits, open);
  if (!opened) return {Kind::error, opened.error().message};
  if (!is_2xx(opened->status)) return {Kind::error, http_text("open: HTTP ", opened->status)};
  const Json open_body = parse_or_discard(opened->body);
  if (open_body.is_discarded()) return {Kind::error, kNotJson};
  auto token_it = open_body.is_object() ? open_body.find("access_token") : open_body.end();
  // The object test comes first again because `token_it` may be dereferenced just when it points
  // at a member of an object.
  if (!open_body.is_object() || token_it == open_body.end() || !token_it->is_string()) {
    return {Kind::error, "no token"};
  }
  // The two requests below are authorised by this token in their URL and carry no cookie. It is
  // encoded because it may hold characters with a meaning in a query.
  const std::string token = util::percent_encode(token_it->get<std::string>());
  const std::string wopi = origin + "/wopi/files/" + file;

  auto info = send(client, limits, request("GET", wopi + "?access_token=" + token));
  if (!info) return {Kind::error, info.error().message};
  const Json info_body = parse_or_discard(info->body);
  if (info_body.is_discarded()) return {Kind::error, kNotJson};
  std::string version, modified;
  if (info_body.is_object()) {
    version = member_text(info_body, "Version");
    modified = member_text(info_body, "LastModifiedTime");
  }
  // A base of "3" against a service version "4" is a conflict, and so is a named base when the
  // service gives no version. An empty base skips the test, which is why the sync pass checks
  // beforehand that the base is known.
  if (!force && !base_version.empty() && base_version != version) return {Kind::conflict, {}};

  auto put = request("POST", wopi + "/contents?access_token=" + token);
  put.headers.push_back({"X-WOPI-Override", "PUT"});
  // Covers a change made between the information request and this write: the service can compare
  // the time and refuse with 409. `force` leaves the header out, as it skipped the version test.
  if (!force && !modified.empty()) put.headers.push_back({"X-COOL-WOPI-Timestamp", modified});
  put.body = bytes;
  auto written = send(client, limits, put);
  if (!written) return {Kind::error, written.error().message};
  // Taken out before the general status test, which would turn it into an error to be retried and
  // not a question for the person.
  if (written->status == 409) return {Kind::conflict, {}};
  if (!is_2xx(written->status)) return {Kind::error, http_text("put: HTTP ", written->status)};
  // Without a usable version header the outcome is still `saved`, with an empty text.
  return {Kind::saved, version_text(util::find_header(written->headers, "x-wopi-itemversion"))};
}

}  // namespace qm::offline
