#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

// The HTTP client through which every request to the service and to other web servers goes.
// Each client is separate (its own connection pool, no cookie store) and is meant for one
// exchange or a short sequence of them on one thread; make a new one for the next use.
namespace qm::util {

inline constexpr char kHttpUserAgent[] = "Quillmark-Desktop/1.4.3 engine-pack";
inline constexpr int kHttpMaxRedirects = 10;

struct HttpHeader {
  std::string name{};
  std::string value{};
  bool operator==(const HttpHeader&) const = default;
};
using HttpHeaders = std::vector<HttpHeader>;

// The value of the first header of that name (names compare without regard to ASCII case).
const std::string* find_header(const HttpHeaders& headers, std::string_view name);
// A method or header name as HTTP allows it (a token), and a header value without line breaks
// or NUL: what send() and stream() take.
bool is_http_token(std::string_view s);
bool is_http_header_value(std::string_view s);

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Sent as given. A "Cookie" or "Authorization" header goes only to the origin (scheme, host
  // and port) of `url`: it is left out of redirected requests to any other origin. A
  // "User-Agent" or "Accept" header replaces the client's own.
  HttpHeaders headers{};
  std::string body{};
  // Bounds the whole exchange, redirects included; none means no limit.
  std::optional<std::chrono::milliseconds> timeout{};
  // Ends the exchange (kind timeout) once no byte has gone either way for this long, also while
  // the peer holds the connection and says nothing; none means no limit.
  std::optional<std::chrono::seconds> stall{};
};

struct HttpResponseHead {
  long status = 0;
  HttpHeaders headers{};  // of the final answer, in the order received
  std::string url{};      // the URL that gave the final answer, after redirects
};

struct HttpResponse : HttpResponseHead {
  std::string body;
};

struct HttpError {
  // file: the downloaded body could not be written to its file.
  enum class Kind { timeout, cancelled, file, other };
  Kind kind = Kind::other;
  std::string message{};  // the library's description, or the reason the caller stopped
};

template <typename T>
using HttpResult = Result<T, HttpError>;

// Callbacks of a streamed exchange; each may stop it by answering false (error kCancelled).
// They see only the final answer, never the bodies of redirects that are followed.
struct HttpStreamHandlers {
  std::function<bool(const HttpResponseHead&)> on_head{};  // before the first body byte
  // Before a redirect to `to` is followed: false ends the exchange at the redirect's head, so
  // that neither its body nor anything from `to` is read.
  std::function<bool(const std::string& to)> on_redirect{};
  // Once the connection is set up (TCP and TLS, or a kept one reused), just before the request
  // goes out; again for each redirect followed.
  std::function<void()> on_request{};
  std::function<bool(std::string_view chunk)> on_data{};
  // Body bytes received so far and the announced length when there is one; also called while
  // nothing arrives, so that a caller can stop a stalled transfer.
  std::function<bool(std::uint64_t received, std::optional<std::uint64_t> total)> on_progress{};
  // About once a second from the start of the exchange, also while no head has come, and more
  // often while data arrives: a caller can stop an exchange that waits too long.
  std::function<bool()> on_wait{};
};

struct HttpClientOptions {
  std::chrono::milliseconds connect_timeout{20'000};  // TCP and TLS set-up
};

class HttpClient {
 public:
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  HttpResult<HttpResponse> send(const HttpRequest& request);
  HttpResult<HttpResponseHead> stream(const HttpRequest& request,
                                      const HttpStreamHandlers& handlers);

 private:
  struct Impl;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  friend Result<HttpClient> http_client(const HttpClientOptions& options);
  std::unique_ptr<Impl> impl_;
};

// A new client, or the library's description of why none could be made.
Result<HttpClient> http_client(const HttpClientOptions& options = {});

// Streams the body of a 2xx answer into `file`: a 206 answer is appended to it, any other 2xx
// answer rewrites it from the start; the data is flushed to the disk before the file is closed.
// Other answers leave the file untouched; their head is answered. `on_progress` counts the bytes
// of this answer only; `on_wait` is the stream's. A file that cannot be opened, written or
// flushed fails with kind `file` and the system's text.
HttpResult<HttpResponseHead> download_to_file(
    HttpClient& client, const HttpRequest& request, const std::filesystem::path& file,
    std::function<bool(std::uint64_t received, std::optional<std::uint64_t> total)> on_progress =
        {},
    std::function<bool()> on_wait = {});
// The same, watched by `watch`: its `on_head` sees the final head first (false stops), its
// `on_request`, `on_progress` and `on_wait` as above; its `on_data` is not used.
HttpResult<HttpResponseHead> download_to_file(HttpClient& client, const HttpRequest& request,
                                              const std::filesystem::path& file,
                                              const HttpStreamHandlers& watch);

}  // namespace qm::util
