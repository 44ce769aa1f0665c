// Page calls whose raw body comes as requests of the call scheme: the body is handed on unread, to
// be read as a stream where the command runs, and the call is answered once the command has
// answered, from the UI thread.
#include <webkit2/webkit2.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/gtk/web/web_context.h"
#include "platform/gtk/web/web_view.h"
#include "util/json_text.h"
#include "util/text.h"

namespace qm::platform::gtk {

namespace {

// Keeps the engine's request until it is answered; let go on the UI thread.
struct PendingRequest {
  PendingRequest(EventLoop& l, WebKitURISchemeRequest* r)
      : loop(l), request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}
  ~PendingRequest() {
    loop.post([r = request] { g_object_unref(r); });
  }
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;
  EventLoop& loop;
  WebKitURISchemeRequest* request;
};

void finish_json(WebKitURISchemeRequest* request, const std::string& origin, int status,
                 const std::string& body) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!origin.empty()) {
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
  }
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// The answer the bridge reads: {ok, value, error}, readable by the calling origin alone.
std::string answer_json(bool ok, const std::string& text) {
  return util::json_text(
      nlohmann::json{{"ok", ok}, {"value", ok ? text : ""}, {"error", ok ? "" : text}});
}

void finish(WebKitURISchemeRequest* request, const std::string& origin, int status, bool ok,
            const std::string& text) {
  finish_json(request, origin, status, answer_json(ok, text));
}

constexpr const char* kMore = R"({"more":true})";

std::string header_of(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
  const char* v = h ? soup_message_headers_get_one(h, name) : nullptr;
  return v ? v : "";
}

struct CallQuery {
  std::string call;  // the page's id of the call, for its later parts
  std::uint64_t part = 0;
  bool end = false;    // the last part
  bool abort = false;  // no more parts come: the page could not read the rest
  std::string command;
  std::string headers;
  std::optional<std::uint64_t> length;
};

std::optional<std::uint64_t> number(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::uint64_t n = 0;
  const char* end = text->data() + text->size();
  if (text->empty() || std::from_chars(text->data(), end, n).ptr != end) return std::nullopt;
  return n;
}

std::optional<CallQuery> parse_query(const char* uri) {
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED_QUERY, nullptr);
  if (!parsed) return std::nullopt;
  const char* query = g_uri_get_query(parsed);
  GHashTable* params =
      query ? g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr) : nullptr;
  g_uri_unref(parsed);
  if (!params) return std::nullopt;
  auto value = [params](const char* name) -> std::optional<std::string> {
    const auto* v = static_cast<const char*>(g_hash_table_lookup(params, name));
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  CallQuery out;
  out.call = value("call").value_or("");
  out.command = value("cmd").value_or("");
  out.headers = value("headers").value_or("{}");
  out.length = number(value("length"));
  out.end = value("end") == "1";
  out.abort = value("abort") == "1";
  const auto part = number(value("part"));
  g_hash_table_unref(params);
  if (out.call.empty() || out.call.size() > 64 || !part || (out.end && out.abort)) {
    return std::nullopt;
  }
  out.part = *part;
  if (out.part == 0 && (out.command.empty() || out.abort)) return std::nullopt;
  return out;
}

}  // namespace

// One call's body in parts of one request each, read in order by the command on a worker. A
// part's request is answered "more" once it has been read, and the page sends another (a few are
// under way at once, and may arrive out of order); the last part (the one marked as the end), an
// abort, and any part that arrives after the command answered carry the answer. The engine takes
// a request's body in on the UI thread, so a part is kept small. How many parts come is known
// only at the end: the page may send a body as it arrives.
class WebContext::CallParts {
 public:
  // Parts further ahead of the reading than this are refused: the page keeps a few under way.
  static constexpr std::uint64_t kAhead = 64;

  CallParts(EventLoop& loop, std::string origin) : loop_(loop), origin_(std::move(origin)) {}
  CallParts(const CallParts&) = delete;
  CallParts& operator=(const CallParts&) = delete;
  ~CallParts() {
    std::lock_guard lock(m_);
    for (auto& [index, p] : queued_) let_go(p.in);
    if (reading_) let_go(reading_->in);
  }

  // UI thread. Whether `index` is a part of the body not seen before (counted as it arrives);
  // the end is marked once, on a part past every other one.
  bool due(std::uint64_t index, bool end) {
    std::lock_guard lock(m_);
    if (total_ ? index >= *total_ : index >= read_ + kAhead) return false;
    if (end && (total_ || (!arrived_.empty() && *arrived_.rbegin() > index))) return false;
    if (!arrived_.insert(index).second) return false;
    if (end) total_ = index + 1;
    return true;
  }
  bool all_arrived() {
    std::lock_guard lock(m_);
    return total_ && arrived_.size() == *total_;
  }

  // UI thread: the page sends no more; the reading fails, and this request carries the answer.
  void abort(WebKitURISchemeRequest* request) {
    auto pending = std::make_shared<PendingRequest>(loop_, request);
    std::lock_guard lock(m_);
    if (answer_) return reply(pending, *answer_);
    aborted_ = true;
    closers_.push_back(std::move(pending));
    cv_.notify_all();
  }

  // UI thread.
  void add(std::uint64_t index, WebKitURISchemeRequest* request) {
    Part p{webkit_uri_scheme_request_get_http_body(request),
           std::make_shared<PendingRequest>(loop_, request)};
    std::lock_guard lock(m_);
    if (answer_) {
      let_go(p.in);
      return reply(p.request, *answer_);
    }
    queued_.emplace(index, std::move(p));
    cv_.notify_all();
  }

  // UI thread: the command's answer.
  void answer(bool ok, const std::string& text) {
    std::lock_guard lock(m_);
    answer_ = answer_json(ok, text);
    for (auto& [index, p] : queued_) {
      let_go(p.in);
      reply(p.request, *answer_);
    }
    queued_.clear();
    if (last_) reply(std::exchange(last_, nullptr), *answer_);
    for (auto& closer : closers_) reply(std::move(closer), *answer_);
    closers_.clear();
  }

  // A worker, one at a time.
  util::Result<std::size_t> read(std::span<char> room) {
    std::unique_lock lock(m_);
    for (;;) {
      if (reading_) {
        GInputStream* in = reading_->in;
        lock.unlock();
        GError* err = nullptr;
        const gssize n = in ? g_input_stream_read(in, room.data(), room.size(), nullptr, &err) : 0;
        lock.lock();
        if (n < 0) {
          std::string text = err ? err->message : "the body could not be read";
          if (err) g_error_free(err);
          return util::fail(std::move(text));
        }
        if (n > 0) return static_cast<std::size_t>(n);
        Part done = std::move(*reading_);
        reading_.reset();
        let_go(done.in);
        if (++read_ == total_) {  // the last part
          if (answer_) {
            reply(done.request, *answer_);
          } else {
            last_ = std::move(done.request);
          }
          return std::size_t{0};
        }
        reply(done.request, answer_ ? *answer_ : kMore);
        continue;
      }
      if (read_ == total_) return std::size_t{0};
      // A page that stops sending (it went away) ends the read rather than holding the worker.
      const bool came = cv_.wait_for(lock, std::chrono::seconds(60),
                                     [&] { return queued_.count(read_) > 0 || aborted_; });
      if (!came || !queued_.count(read_)) return util::fail("the page stopped sending the body");
      auto next = queued_.find(read_);
      reading_ = std::move(next->second);
      queued_.erase(next);
    }
  }

 private:
  struct Part {
    GInputStream* in;
    std::shared_ptr<PendingRequest> request;
  };
  void let_go(GInputStream* in) {
    if (in) loop_.post([in] { g_object_unref(in); });
  }
  void reply(std::shared_ptr<PendingRequest> request, std::string body) {
    loop_.post([request = std::move(request), origin = origin_, body = std::move(body)] {
      finish_json(request->request, origin, 200, body);
    });
  }

  EventLoop& loop_;
  const std::string origin_;
  std::mutex m_;
  std::condition_variable cv_;
  std::optional<std::uint64_t> total_;  // once the end has arrived
  std::set<std::uint64_t> arrived_;
  std::map<std::uint64_t, Part> queued_;
  std::optional<Part> reading_;
  std::uint64_t read_ = 0;
  bool aborted_ = false;
  std::shared_ptr<PendingRequest> last_;
  std::vector<std::shared_ptr<PendingRequest>> closers_;  // aborts, answered with the answer
  std::optional<std::string> answer_;
};

namespace {

class PartedBody final : public BodyStream {
 public:
  PartedBody(std::shared_ptr<WebContext::CallParts> parts, std::optional<std::uint64_t> declared)
      : parts_(std::move(parts)), declared_(declared) {}
  util::Result<std::size_t> read(std::span<char> room) override { return parts_->read(room); }
  std::optional<std::uint64_t> declared_length() const override { return declared_; }

 private:
  std::shared_ptr<WebContext::CallParts> parts_;
  std::optional<std::uint64_t> declared_;
};

}  // namespace

void WebContext::serve_call(WebKitURISchemeRequest* request) {
  const std::string origin = header_of(request, "Origin");
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (g_strcmp0(method, "POST") != 0) return finish(request, "", 405, false, "invalid call");
  WebView* view = nullptr;
  if (WebKitWebView* v = webkit_uri_scheme_request_get_web_view(request)) {
    view = WebView::from_widget(v);
  }
  // The engine sets the origin of the requesting document; it must be the committed page's, as
  // the bridge's is for a message.
  if (!view || !same_origin(origin, view->url())) {
    return finish(request, "", 403, false, "forbidden");
  }
  auto query = parse_query(webkit_uri_scheme_request_get_uri(request));
  if (!query) return finish(request, origin, 200, false, "invalid call");
  const std::string key = view->label() + "\n" + query->call;
  if (query->part > 0) {
    auto it = calls_.find(key);
    // A call already answered has none: the page stops at the answer.
    if (it == calls_.end()) return finish(request, origin, 200, false, "invalid call");
    std::shared_ptr<CallParts> parts = it->second;
    if (query->abort) {
      calls_.erase(it);
      return parts->abort(request);
    }
    if (!parts->due(query->part, query->end)) {
      return finish(request, origin, 200, false, "invalid call");
    }
    if (parts->all_arrived()) calls_.erase(it);
    return parts->add(query->part, request);
  }
  if (query->length && *query->length > kMaxRawBody) {
    return finish(request, origin, 200, false, "too large");
  }
  if (calls_.count(key) || !handler_) {
    return finish(request, origin, 200, false, handler_ ? "invalid call" : "unknown command");
  }
  auto parts = std::make_shared<CallParts>(loop_, origin);
  parts->due(0, query->end);
  parts->add(0, request);
  if (!parts->all_arrived()) calls_[key] = parts;

  PageCall call;
  call.web_view_label = view->label();
  call.window_label = view->window_label();
  call.page_url = view->url();
  call.command = std::move(query->command);
  call.raw = true;
  call.args_json.clear();
  auto headers = nlohmann::json::parse(query->headers, nullptr, false);
  if (headers.is_object()) {
    for (auto& [name, value] : headers.items()) {
      if (value.is_string()) call.headers.emplace_back(util::ascii_lower(name), value);
    }
  }
  call.body_stream = std::make_shared<PartedBody>(parts, query->length);
  Reply answer([this, parts, key](bool ok, std::string text) {
    loop_.post([this, parts, key, ok, text = std::move(text)] {
      parts->answer(ok, text);
      auto it = calls_.find(key);
      if (it != calls_.end() && it->second == parts) calls_.erase(it);
    });
  });
  handler_(std::move(call), std::move(answer));
}

}  // namespace qm::platform::gtk
