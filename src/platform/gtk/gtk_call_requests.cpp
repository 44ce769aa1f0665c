// Page calls whose raw body comes as a request of the call scheme: the body is handed on unread,
// to be read as a stream where the command runs, and the request is answered once the command
// has answered, from the UI thread.
#include <webkit2/webkit2.h>

#include <charconv>
#include <nlohmann/json.hpp>

#include "platform/gtk/gtk_web_context.h"
#include "platform/gtk/gtk_web_view.h"
#include "util/text.h"

namespace qm::platform::gtk {

namespace {

// The engine's body stream, read on a worker; the engine's objects are let go on the UI thread.
class RequestBodyStream final : public BodyStream {
 public:
  // Takes over the caller's reference to `in`, which may be null for a request without a body.
  RequestBodyStream(EventLoop& loop, GInputStream* in, std::optional<std::uint64_t> declared)
      : loop_(loop), in_(in), declared_(declared) {}
  ~RequestBodyStream() override {
    // The last owner may let go on a worker, so the release is posted. The lambda copies the
    // pointer instead of capturing `this`, which is gone by the time it runs.
    loop_.post([in = in_] {
      if (in) g_object_unref(in);
    });
  }
  RequestBodyStream(const RequestBodyStream&) = delete;
  RequestBodyStream& operator=(const RequestBodyStream&) = delete;

  util::Result<std::size_t> read(std::span<char> room) override {
    // Zero means the end of the body, so a missing stream reads as an empty one.
    if (!in_ || room.empty()) return std::size_t{0};
    GError* err = nullptr;
    const gssize n = g_input_stream_read(in_, room.data(), room.size(), nullptr, &err);
    if (n < 0) {
      std::string text = err ? err->message : "the body could not be read";
      if (err) g_error_free(err);
      return util::fail(std::move(text));
    }
    return static_cast<std::size_t>(n);
  }
  std::optional<std::uint64_t> declared_length() const override { return declared_; }

 private:
  EventLoop& loop_;
  GInputStream* in_;
  std::optional<std::uint64_t> declared_;
};

// Keeps the engine's request until it is answered; let go on the UI thread.
struct PendingRequest {
  // Holds a reference of its own, as the answer comes after `serve_call` has returned.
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

// The answer the bridge reads: {ok, value, error}, readable by the calling origin alone.
void finish(WebKitURISchemeRequest* request, const std::string& origin, int status, bool ok,
            const std::string& text) {
  // The text lands in one of two fields: ok=false with "too large" gives {"error":"too
  // large","ok":false,"value":""}.
  const std::string body =
      nlohmann::json{{"ok", ok}, {"value", ok ? text : ""}, {"error", ok ? "" : text}}.dump();
  // The bytes are copied, so the engine can read the stream after `body` has gone out of scope.
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // An empty origin leaves the header out, and a cross-origin page then cannot read the answer.
  if (!origin.empty()) {
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
  }
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// A missing header and a missing header table both come back as an empty string.
std::string header_of(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request);
  const char* v = h ? soup_message_headers_get_one(h, name) : nullptr;
  return v ? v : "";
}

struct CallQuery {
  std::string command;
  std::string headers;
  std::optional<std::uint64_t> length;
};

// Gives nullopt when the address does not parse, has no query or names no `cmd`. Missing `headers`
// count as an empty object.
std::optional<CallQuery> parse_query(const char* uri) {
  // The query stays percent-encoded until it has been split at "&". With cmd=a%26b the command is
  // "a&b"; decoding first would cut it at the "&" inside the value.
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED_QUERY, nullptr);
  if (!parsed) return std::nullopt;
  const char* query = g_uri_get_query(parsed);
  GHashTable* params =
      query ? g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr) : nullptr;
  // `query` points into `parsed`, so this has to wait until the parameters are split; the table
  // has strings of its own.
  g_uri_unref(parsed);
  if (!params) return std::nullopt;
  auto value = [params](const char* name) -> std::optional<std::string> {
    const auto* v = static_cast<const char*>(g_hash_table_lookup(params, name));
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  CallQuery out;
  auto command = value("cmd");
  out.headers = value("headers").value_or("{}");
  if (auto length = value("length")) {
    std::uint64_t n = 0;
    const char* end = length->data() + length->size();
    if (std::from_chars(length->data(), end, n).ptr == end) out.length = n;
  }
  // `value` copies the text out, so nothing refers to the table any more.
  g_hash_table_unref(params);
  if (!command) return std::nullopt;
  out.command = std::move(*command);
  return out;
}

}  // namespace

// Checks method, origin, query and declared size in that order, then hands the call to the
// handler. Refusals up to the origin check pass an empty origin to `finish`; later ones answer 200
// with ok=false, so the calling page can read the reason.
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
  // Goes by the declared length alone and leaves the body unread; a length equal to the limit
  // passes.
  if (query->length && *query->length > kMaxRawBody) {
    return finish(request, origin, 200, false, "too large");
  }
  PageCall call;
  call.web_view_label = view->label();
  call.window_label = view->window_label();
  call.page_url = view->url();
  call.command = std::move(query->command);
  call.raw = true;
  call.args_json.clear();
  // Parsing does not throw: malformed text gives a value that is no object, and the call goes on
  // without headers. From {"X-A":"1","n":2} only the pair x-a, 1 is kept, since the number is not
  // a string.
  auto headers = nlohmann::json::parse(query->headers, nullptr, false);
  if (headers.is_object()) {
    for (auto& [name, value] : headers.items()) {
      if (value.is_string()) call.headers.emplace_back(util::ascii_lower(name), value);
    }
  }
  // The stream takes over the body reference, and releases it through the loop even if the call is
  // refused below.
  call.body_stream = std::make_shared<RequestBodyStream>(
      loop_, webkit_uri_scheme_request_get_http_body(request), query->length);
  if (!handler_) return finish(request, origin, 200, false, "unknown command");

  // Shared, because the reply and the posted task both need the request; it is released when the
  // last of them is gone.
  auto pending = std::make_shared<PendingRequest>(loop_, request);
  Reply answer([this, pending, origin](bool ok, std::string text) {
    // The command may answer on another thread, while the engine's request must be finished on the
    // UI thread.
    loop_.post([pending, origin, ok, text = std::move(text)] {
      finish(pending->request, origin, 200, ok, text);
    });
  });
  handler_(std::move(call), std::move(answer));
}

}  // namespace qm::platform::gtk
