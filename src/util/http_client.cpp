/*
 * Sends HTTP requests over one libcurl handle that is kept from call to call, and hands the answer
 * to the caller's handlers as it arrives. HttpClient::stream runs one transfer per hop and follows
 * redirects itself; the libcurl callbacks reach the state of the current hop through a Hop on its
 * stack. A handler that declines or throws ends the transfer, and stream turns that into a
 * cancelled error or raises the exception again. send gathers the body in memory and
 * download_to_file writes it to a file, both on top of stream. A client carries one transfer at a
 * time, since its handle and error buffer are shared by all its calls.
 */
#include "util/http_client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <mutex>
#include <system_error>
#include <tuple>

#include "build_settings.h"
#include "util/text.h"

namespace qm::util {

namespace {

// The user agent is a fixed text; this keeps it in step with the application's version.
constexpr bool user_agent_has_version() {
  constexpr std::string_view ua(kHttpUserAgent), version(build::kVersion);
  constexpr std::string_view prefix("Quillmark-Desktop/");
  // The order matters: each substr starts within the text only because the test before it matched.
  // The space after the version keeps a version 1.2 from passing for a text that says 1.2.3.
  return ua.substr(0, prefix.size()) == prefix &&
         ua.substr(prefix.size(), version.size()) == version &&
         ua.substr(prefix.size() + version.size(), 1) == " ";
}
static_assert(user_agent_has_version());

struct CurlEasyFree {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct CurlSlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct CurlUrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
// Strings that curl_url_get hands out belong to the caller and must go back through curl_free.
struct CurlStringFree {
  void operator()(char* s) const { curl_free(s); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyFree>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistFree>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlFree>;
using CurlString = std::unique_ptr<char, CurlStringFree>;

CURLcode global_init() {
  // A static local is initialised once even when several threads arrive together. The result is
  // kept, so a failure is reported to every later http_client call too.
  static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  return rc;
}

// Line ends are cut at the back only; spaces and tabs go at both ends.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

using Origin = std::tuple<std::string, std::string, std::string>;

// Two URLs share an origin when scheme, host and port agree after lower-casing. Nothing is
// returned when the URL does not parse or lacks one of the three, and stream then treats the
// origin as foreign, even on the first hop.
std::optional<Origin> origin_of(const std::string& url) {
  CurlUrl u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    char* out = nullptr;
    if (curl_url_get(u.get(), which, &out, flags) != CURLUE_OK) return std::nullopt;
    CurlString owned(out);
    return ascii_lower(out);
  };
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  // The default port is filled in, so an https URL without a port equals the same one with port
  // 443.
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return Origin{*scheme, *host, *port};
}

// The absolute URL a Location value points to from `base`, when it is one we may follow.
std::optional<std::string> resolve_redirect(const std::string& base, const std::string& location) {
  // Setting a second URL on a handle that already holds one resolves it against the first: with a
  // base path of /x/y, the Location "z" gives /x/z. CURLU_URLENCODE lets through values with
  // characters such as spaces, by encoding them.
  CurlUrl u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_URL, location.c_str(), CURLU_URLENCODE) != CURLUE_OK)
    return std::nullopt;
  char* scheme = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
  CurlString owned_scheme(scheme);
  // Checked after resolving, because a relative Location takes its scheme from the base. Without a
  // result header_line does not follow the redirect but passes the 3xx answer to the caller.
  if (!ascii_iequals(scheme, "http") && !ascii_iequals(scheme, "https")) return std::nullopt;
  char* out = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &out, 0) != CURLUE_OK) return std::nullopt;
  CurlString owned(out);
  return std::string(out);
}

// Other 3xx answers, such as 304, reach the caller as ordinary ones.
bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Credentials meant for one origin, left out when a redirect goes elsewhere.
bool is_credential_header(std::string_view name) {
  return ascii_iequals(name, "cookie") || ascii_iequals(name, "authorization") ||
         ascii_iequals(name, "proxy-authorization");
}

// Headers that describe a body, left out when a redirect turns the request into a GET.
bool is_body_header(std::string_view name) {
  return ascii_iequals(name, "content-type") || ascii_iequals(name, "content-encoding") ||
         ascii_iequals(name, "content-language") || ascii_iequals(name, "content-location");
}

// The stand-in service's certificate authority, added to the system store in test and demo
// builds; read once per process.
const std::vector<std::unique_ptr<X509, X509Free>>& standin_certs() {
  static const auto certs = [] {
    std::vector<std::unique_ptr<X509, X509Free>> out;
    // Release builds, and builds that name no file, add no certificate.
    if (build::kRelease || build::kStandinCaFile[0] == '\0') return out;
    std::unique_ptr<BIO, BioFree> bio(BIO_new_file(build::kStandinCaFile, "r"));
    if (bio) {
      while (X509* x = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) out.emplace_back(x);
    }
    // The loop ends by failing to read one more certificate, which leaves an error in the thread's
    // OpenSSL queue. It is cleared so that a later TLS call does not take it for its own.
    ERR_clear_error();
    return out;
  }();
  return certs;
}

// Runs when libcurl sets up a TLS context. The store takes its own reference to each certificate,
// so the list goes on owning its copies. CURLE_OK is returned even when an addition fails; such a
// certificate is then simply not among the trusted ones.
CURLcode add_standin_ca(CURL*, void* ssl_ctx, void*) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  for (const auto& cert : standin_certs()) X509_STORE_add_cert(store, cert.get());
  ERR_clear_error();  // a certificate already in the store is not an error
  return CURLE_OK;
}

// What the callbacks of one hop (one request without its redirects) share.
struct Hop {
  CURL* easy;
  const HttpStreamHandlers* handlers;
  HttpResponseHead head{};
  std::optional<std::string> redirect_to{};  // this answer is a redirect that will be followed
  bool head_done = false;
  bool stopped = false;
  std::exception_ptr exception{};  // thrown by a handler, raised again after the transfer

  // Ends the head and offers it to on_head. It is reached from the blank line after the headers,
  // from the first body bytes if those come sooner, or from stream when neither came. head_done is
  // set before the handler runs, so a handler that declines or throws is not asked a second time.
  bool finish_head() {
    char* url = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) head.url = url;
    head_done = true;
    if (handlers->on_head && !handlers->on_head(head)) {
      stopped = true;
      return false;
    }
    return true;
  }

  // While this holds, the rest of the redirect's answer is read and dropped rather than aborted,
  // so that the connection can serve the next hop.
  bool skipping() const { return redirect_to.has_value(); }
};

// Exceptions must not unwind through the library's frames: keep them for after the transfer.
template <typename R, typename F>
R guarded(Hop& hop, R failed, F f) {
  // The callers pass as `failed` the value that makes libcurl abort: 0 bytes taken, a nonzero
  // progress result, or CURL_PREREQFUNC_ABORT. stream finds the stored exception once
  // curl_easy_perform has returned.
  try {
    return f();
  } catch (...) {
    hop.exception = std::current_exception();
    hop.stopped = true;
    return failed;
  }
}

// libcurl delivers one header line per call, with its line end. Returning `total` accepts the line
// and 0 aborts the transfer. The lines build up hop.head, and the blank line decides whether the
// answer is a redirect to follow or the one for the caller.
std::size_t header_line(Hop& hop, char* data, std::size_t total) {
  if (hop.head_done || hop.skipping()) return total;  // trailers, or a redirect's own head
  std::string_view line(data, total);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new answer begins (the first, or the real one after an interim 1xx answer).
    hop.head.headers.clear();
    // The three characters after the first space: "HTTP/1.1 204 No Content" gives 204. A status
    // line without a space gives 0, which the blank line below treats like an interim answer.
    const auto sp = line.find(' ');
    hop.head.status =
        sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
    return total;
  }
  if (line.empty()) {
    // An interim answer is not the end: the real status line is still to come and clears these
    // headers.
    if (hop.head.status < 200) return total;
    if (is_redirect_status(hop.head.status)) {
      // A redirect status without a Location falls through and becomes the final answer.
      if (const auto* location = find_header(hop.head.headers, "location")) {
        char* url = nullptr;
        curl_easy_getinfo(hop.easy, CURLINFO_EFFECTIVE_URL, &url);
        hop.redirect_to = resolve_redirect(url ? url : "", *location);
        // on_redirect is asked before anything is sent to the new URL. on_head is not called for a
        // redirect that is followed.
        if (hop.redirect_to && hop.handlers->on_redirect &&
            !hop.handlers->on_redirect(*hop.redirect_to)) {
          hop.stopped = true;
          return 0;
        }
        if (hop.redirect_to) return total;
      }
    }
    return hop.finish_head() ? total : 0;
  }
  // A folded line continues the header before it: the value "a" followed by a line of a tab and
  // "b" becomes "a b".
  if ((line.front() == ' ' || line.front() == '\t') && !hop.head.headers.empty()) {
    auto& value = hop.head.headers.back().value;
    value += ' ';
    value += trim(line);
    return total;
  }
  // Split at the first colon, since a value may hold more of them; a line without one is ignored.
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return total;
  hop.head.headers.push_back(
      {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  return total;
}

std::size_t body_chunk(Hop& hop, char* data, std::size_t total) {
  if (hop.skipping()) return total;
  // The body may come before a head was ended; on_head still has to see the head before on_data
  // sees any bytes.
  if (!hop.head_done && !hop.finish_head()) return 0;
  if (hop.handlers->on_data && !hop.handlers->on_data(std::string_view(data, total))) {
    hop.stopped = true;
    return 0;
  }
  return total;
}

int progress(Hop& hop, curl_off_t dltotal, curl_off_t dlnow) {
  // on_wait is asked first and in every phase, also while connecting or during a redirect, so a
  // caller can cancel before any byte arrives. on_progress hears only of the answer that is handed
  // on.
  if (hop.handlers->on_wait && !hop.handlers->on_wait()) {
    hop.stopped = true;
    return 1;
  }
  if (!hop.head_done || hop.skipping() || !hop.handlers->on_progress) return 0;
  std::optional<std::uint64_t> total;
  // libcurl gives 0 when the length is not known, so the total stays empty then, and for an empty
  // body as well.
  if (dltotal > 0) total = static_cast<std::uint64_t>(dltotal);
  if (!hop.handlers->on_progress(static_cast<std::uint64_t>(dlnow), total)) {
    hop.stopped = true;
    return 1;
  }
  return 0;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* p) {
  auto& hop = *static_cast<Hop*>(p);
  return guarded(hop, std::size_t{0}, [&] { return header_line(hop, data, size * count); });
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* p) {
  auto& hop = *static_cast<Hop*>(p);
  return guarded(hop, std::size_t{0}, [&] { return body_chunk(hop, data, size * count); });
}

// libcurl calls this when the connection is up and the request is about to be sent. Each hop sends
// its own request, so on_request can run several times within one call of stream.
int on_prerequest(void* p, char*, char*, int, int) {
  auto& hop = *static_cast<Hop*>(p);
  if (!hop.handlers->on_request) return CURL_PREREQFUNC_OK;
  return guarded(hop, CURL_PREREQFUNC_ABORT, [&] {
    hop.handlers->on_request();
    return CURL_PREREQFUNC_OK;
  });
}

int on_progress(void* p, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto& hop = *static_cast<Hop*>(p);
  return guarded(hop, 1, [&] { return progress(hop, dltotal, dlnow); });
}

HttpError error_of(CURLcode rc, const char* errbuf) {
  HttpError e;
  e.kind = rc == CURLE_OPERATION_TIMEDOUT ? HttpError::Kind::timeout : HttpError::Kind::other;
  // The buffer holds the more exact text when libcurl wrote one; otherwise the general text of the
  // code is used.
  e.message = (errbuf && errbuf[0]) ? errbuf : curl_easy_strerror(rc);
  return e;
}

Failure<HttpError> http_fail(HttpError::Kind kind, std::string message) {
  return fail(HttpError{kind, std::move(message)});
}

// libcurl opens its sockets without close-on-exec, and a child started meanwhile (the engine,
// a web process) would hold the service connection open.
curl_socket_t open_socket_cloexec(void*, curlsocktype, curl_sockaddr* address) {
  // SOCK_CLOEXEC sets the flag as the socket is made; setting it in a second call would leave a
  // moment in which another thread's fork could pass the socket on. A failure gives -1, which is
  // CURL_SOCKET_BAD.
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

}  // namespace

// Accepts the token characters of HTTP only. Spaces, colons, control characters and bytes from
// 0x80 up are refused, as they would break up the request line or a header line.
bool is_http_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum &&
        std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos)
      return false;
  }
  return true;
}

bool is_http_header_value(std::string_view s) {
  // A CR or LF would end the line and start another header, and a NUL would cut the text where it
  // is passed on as a C string. The length 3 is given because the literal would otherwise end at
  // its NUL.
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// The first match wins when a name occurs twice. The pointer leads into `headers` and holds only
// as long as they are not changed.
const std::string* find_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& h : headers)
    if (ascii_iequals(h.name, name)) return &h.value;
  return nullptr;
}

// libcurl keeps the address of errbuf, so this lives on the heap: moving an HttpClient moves only
// the pointer to it. A client that was moved from has none and must not be used for a transfer.
struct HttpClient::Impl {
  CurlEasy easy;
  char errbuf[CURL_ERROR_SIZE] = {};
};

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

Result<HttpClient> http_client(const HttpClientOptions& options) {
  if (const CURLcode rc = global_init(); rc != CURLE_OK) return fail(curl_easy_strerror(rc));
  auto impl = std::make_unique<HttpClient::Impl>();
  impl->easy.reset(curl_easy_init());
  if (!impl->easy) return fail(curl_easy_strerror(CURLE_FAILED_INIT));
  CURL* h = impl->easy.get();
  CURLcode rc = CURLE_OK;
  // The first failure sticks and the remaining options are skipped, so one check at the end is
  // enough. The value passes through variable arguments, so its type must be exactly what libcurl
  // reads, hence the long literals.
  auto set = [&](CURLoption opt, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(h, opt, value);
  };
  set(CURLOPT_ERRORBUFFER, impl->errbuf);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_USERAGENT, kHttpUserAgent);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  // Redirects are followed by hand, so that credentials never reach another origin.
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_XFERINFOFUNCTION, &on_progress);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_PREREQFUNCTION, &on_prerequest);
  set(CURLOPT_OPENSOCKETFUNCTION, &open_socket_cloexec);
  if (!build::kRelease) set(CURLOPT_SSL_CTX_FUNCTION, &add_standin_ca);
  if (rc != CURLE_OK) return fail(curl_easy_strerror(rc));
  return HttpClient(std::move(impl));
}

HttpResult<HttpResponseHead> HttpClient::stream(const HttpRequest& request,
                                                const HttpStreamHandlers& handlers) {
  // Refused before anything is sent, since the method and headers go into the request as they are.
  if (!is_http_token(request.method)) return http_fail(HttpError::Kind::other, "invalid method");
  for (const auto& h : request.headers)
    if (!is_http_token(h.name) || !is_http_header_value(h.value))
      return http_fail(HttpError::Kind::other, "invalid header");

  using Clock = std::chrono::steady_clock;
  // One deadline for the whole chain of redirects: with a timeout of 30 s and a first hop that
  // took 12 s, the second gets about 18 s.
  std::optional<Clock::time_point> deadline;
  if (request.timeout) deadline = Clock::now() + *request.timeout;
  const auto first_origin = origin_of(request.url);

  CURL* h = impl_->easy.get();
  std::string url = request.url;
  std::string method = request.method;
  // Methods other than GET and HEAD send a body even when it is empty, so that its length of 0 is
  // stated. A GET sends one only when the caller gave one, and a HEAD never does.
  bool send_body = method != "GET" && method != "HEAD";
  if (!request.body.empty() && method != "HEAD") send_body = true;

  for (int redirects = 0;; ++redirects) {
    const auto origin = origin_of(url);
    // Compared with the first URL, not the one before: the credentials were given for that origin,
    // so a hop elsewhere goes without them and a hop back to it carries them again.
    const bool same_origin = first_origin && origin && *first_origin == *origin;
    bool has_type = false;
    CurlSlist headers;
    auto add = [&](const std::string& line) {
      curl_slist* next = curl_slist_append(headers.get(), line.c_str());
      // Appending to a filled list returns the same head, and reset with that pointer would free
      // the list it is to keep, so ownership is released first. When appending fails the old list
      // is still owned and gets freed.
      if (next) {
        (void)headers.release();
        headers.reset(next);
      }
      return next != nullptr;
    };
    bool ok = true;
    for (const auto& hd : request.headers) {
      if (!same_origin && is_credential_header(hd.name)) continue;
      if (!send_body && is_body_header(hd.name)) continue;
      if (ascii_iequals(hd.name, "content-length")) continue;  // the library counts the body itself
      if (ascii_iequals(hd.name, "content-type")) has_type = true;
      // "Name;" is how the library sends a header with an empty value.
      ok = ok && add(hd.value.empty() ? hd.name + ";" : hd.name + ": " + hd.value);
    }
    // A name with a colon and nothing after it tells libcurl to leave out a header it would add by
    // itself.
    if (send_body) {
      ok = ok && add("Expect:");                       // no 100-continue round trip
      if (!has_type) ok = ok && add("Content-Type:");  // no form type the caller did not ask for
    }
    if (!ok) return http_fail(HttpError::Kind::other, curl_easy_strerror(CURLE_OUT_OF_MEMORY));

    Hop hop{h, &handlers};
    // Text left by an earlier transfer must not be reported for this one.
    impl_->errbuf[0] = '\0';
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // The handle remembers options between transfers. HTTPGET undoes an earlier HEAD or POST, and
    // the method name is cleared next; only then is this hop's method set.
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
    if (method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (send_body) {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      // The size is given because a body may hold zero bytes. libcurl does not copy the data, so
      // request.body must stay unchanged until the transfer ends.
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
      // This replaces only the word in the request line: a PUT runs as a POST that calls itself
      // PUT.
      if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method != "GET") {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &hop);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &hop);
    long timeout_ms = 0;
    if (deadline) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      // Must not reach libcurl, to which a timeout of 0 means no limit. Less than one millisecond
      // left is cut down to 0 and counts as run out.
      if (left <= 0)
        return http_fail(HttpError::Kind::timeout, curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
      timeout_ms = static_cast<long>(left);
    }
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
    // A transfer slower than 1 byte per second for the given number of seconds fails as a timeout.
    // Zeros switch this off and undo what an earlier request set.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, request.stall ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                     request.stall ? static_cast<long>(request.stall->count()) : 0L);

    const CURLcode rc = curl_easy_perform(h);
    // The list is freed at the end of this pass, and the handle must not go on pointing to it.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    // The order counts: when a handler throws or declines, libcurl reports an error of its own,
    // such as a failed write, which would hide the real cause. guarded sets both marks, so the
    // exception comes first.
    if (hop.exception) std::rethrow_exception(hop.exception);
    if (hop.stopped) return http_fail(HttpError::Kind::cancelled, "cancelled");
    if (rc != CURLE_OK) return fail(error_of(rc, impl_->errbuf));
    if (!hop.redirect_to) {
      if (!hop.head_done) {
        hop.finish_head();  // an answer without a head block: not within the library's frames
        if (hop.stopped) return http_fail(HttpError::Kind::cancelled, "cancelled");
      }
      return std::move(hop.head);
    }
    // Tested after the transfer, so the limit counts redirects and not requests: with a limit of
    // 5, six requests can go out, and a redirect in the sixth answer fails.
    if (redirects == kHttpMaxRedirects)
      return http_fail(HttpError::Kind::other,
                       "Maximum (" + std::to_string(kHttpMaxRedirects) + ") redirects followed");
    const long status = hop.head.status;
    // The method changes as browsers do it: 303 turns all but HEAD into GET, 301 and 302 only
    // POST. A PUT answered with 302 is repeated as a PUT with its body, and 307 and 308 keep
    // method and body.
    if ((status == 303 && method != "HEAD") ||
        ((status == 301 || status == 302) && method == "POST")) {
      method = "GET";
      send_body = false;
    }
    url = std::move(*hop.redirect_to);
  }
}

HttpResult<HttpResponse> HttpClient::send(const HttpRequest& request) {
  HttpResponse response;
  HttpStreamHandlers handlers;
  // Only the final answer gets here, as the bodies of followed redirects are dropped in
  // body_chunk.
  handlers.on_data = [&](std::string_view chunk) {
    response.body.append(chunk);
    return true;
  };
  auto head = stream(request, handlers);
  if (!head) return fail(head.error());
  // Assigns the head part alone, so the body gathered above stays.
  static_cast<HttpResponseHead&>(response) = std::move(*head);
  return response;
}

HttpResult<HttpResponseHead> download_to_file(
    HttpClient& client, const HttpRequest& request, const std::filesystem::path& file,
    std::function<bool(std::uint64_t, std::optional<std::uint64_t>)> on_progress,
    std::function<bool()> on_wait) {
  HttpStreamHandlers watch;
  watch.on_progress = std::move(on_progress);
  watch.on_wait = std::move(on_wait);
  return download_to_file(client, request, file, watch);
}

// Streams the answer into `file`, which is opened only once a 2xx head has arrived. Any other
// status leaves the file untouched and is returned as a normal result, so the caller must check
// it. After a failed transfer the bytes already written remain.
HttpResult<HttpResponseHead> download_to_file(HttpClient& client, const HttpRequest& request,
                                              const std::filesystem::path& file,
                                              const HttpStreamHandlers& watch) {
  int fd = -1;
  std::string write_error;
  auto os_error = [&](int err) { write_error = std::system_category().message(err); };
  HttpStreamHandlers handlers;
  handlers.on_head = [&](const HttpResponseHead& head) {
    if (watch.on_head && !watch.on_head(head)) return false;
    if (head.status < 200 || head.status > 299) return true;
    // A 206 carries the part that was asked for and is added to what the file holds; other 2xx
    // answers replace the content. O_NOFOLLOW makes the open fail when the last part of the path
    // is a symbolic link.
    const int mode = head.status == 206 ? O_APPEND : O_TRUNC;
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | mode, 0666);
    if (fd < 0) os_error(errno);
    return fd >= 0;
  };
  handlers.on_data = [&](std::string_view chunk) {
    if (fd < 0) return true;  // the body of an answer that is not written
    while (!chunk.empty()) {
      // write may take fewer bytes than given, so the loop goes on with the rest, and a call
      // interrupted by a signal is repeated.
      const ssize_t n = ::write(fd, chunk.data(), chunk.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        os_error(errno);
        return false;
      }
      chunk.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  };
  handlers.on_request = watch.on_request;
  handlers.on_progress = watch.on_progress;
  handlers.on_wait = watch.on_wait;
  auto result = client.stream(request, handlers);
  // A write error may show only when the data is flushed or the file closed. The first error is
  // kept, as it is nearest to the cause.
  if (fd >= 0 && ::fdatasync(fd) != 0 && write_error.empty()) os_error(errno);
  if (fd >= 0 && ::close(fd) != 0 && write_error.empty()) os_error(errno);
  // Checked before `result`: a failed open or write stops the transfer through its handler, so
  // stream would report it as cancelled.
  if (!write_error.empty()) return http_fail(HttpError::Kind::file, write_error);
  return result;
}

}  // namespace qm::util
