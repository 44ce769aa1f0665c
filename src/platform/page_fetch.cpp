/*
 * Fetches a same-origin answer for a page and streams its body to a command on another thread.
 * page_fetch_of decides whether the request is allowed and filters its headers; run() then drives
 * the HTTP client through handlers. A success calls `started` with a PipeReader, and from then on
 * data, end and errors travel through the shared Pipe; otherwise `failed` is called instead. The
 * Pipe's mutex and condition variable tie the two threads together, and cancel() reaches a waiting
 * one through them.
 */
#include "platform/page_fetch.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <nlohmann/json.hpp>

#include "util/text.h"
#include "util/url.h"

namespace qm::platform {

namespace {

constexpr const char* kFetchFailed = "fetch failed";
// How far the fetch may run ahead of the command that reads the body.
constexpr std::size_t kAhead = 8u << 20;
// A command that takes nothing for this long has stopped reading; the fetch ends.
constexpr auto kReaderWait = std::chrono::seconds(60);
// An answer that sends nothing for this long has broken off.
constexpr auto kStall = std::chrono::seconds(60);
// Enough of a failed answer's body for its JSON error.
constexpr std::size_t kErrorBody = 64u << 10;

// Header names only the engine sets on a page's request.
bool forbidden_header(std::string_view name) {
  static constexpr std::array<std::string_view, 24> kNames = {"accept-charset",
                                                              "accept-encoding",
                                                              "access-control-request-headers",
                                                              "access-control-request-method",
                                                              "connection",
                                                              "content-length",
                                                              "cookie",
                                                              "cookie2",
                                                              "date",
                                                              "dnt",
                                                              "expect",
                                                              "host",
                                                              "keep-alive",
                                                              "origin",
                                                              "referer",
                                                              "set-cookie",
                                                              "te",
                                                              "trailer",
                                                              "transfer-encoding",
                                                              "upgrade",
                                                              "via",
                                                              "x-http-method",
                                                              "x-http-method-override",
                                                              "x-method-override"};
  // The list and the prefixes are in lower case, so "Cookie" or "SEC-Fetch-Mode" must be lowered
  // before the comparison.
  const std::string lower = util::ascii_lower(name);
  if (lower.starts_with("proxy-") || lower.starts_with("sec-")) return true;
  return std::find(kNames.begin(), kNames.end(), lower) != kNames.end();
}

std::optional<std::uint64_t> declared_length(const util::HttpResponseHead& head) {
  const std::string* text = util::find_header(head.headers, "content-length");
  if (!text || text->empty()) return std::nullopt;
  std::uint64_t n = 0;
  const char* end = text->data() + text->size();
  // The number must fill the whole value: "12, 12" stops at the comma and counts as no declared
  // length. run() then relies on counting the bytes that arrive.
  if (std::from_chars(text->data(), end, n).ptr != end) return std::nullopt;
  return n;
}

std::string http_failure(long status, const std::string& body) {
  std::string out = std::string(kFetchFailed) + ": HTTP " + std::to_string(status);
  // With exceptions off, a body that is empty, cut short or not JSON gives a discarded value,
  // which is no object, so the text ends after the status. A 403 with {"error":"denied"} gives
  // "fetch failed: HTTP 403 denied".
  const auto j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_object()) {
    if (auto it = j.find("error"); it != j.end() && it->is_string()) {
      out += ' ';
      out += it->get<std::string>();
    }
  }
  return out;
}

}  // namespace

// The bytes of a body on their way from the fetch's thread to the command's: the fetch waits
// while the command is far behind.
class PageFetchRun::Pipe {
 public:
  // False once the reader went, the body failed, or the reader stopped taking it.
  bool push(std::string_view bytes) {
    std::unique_lock lock(m_);
    // Room is judged before the chunk is added, so ahead_ may pass kAhead by up to one chunk; a
    // chunk larger than the whole allowance still gets through. A departed reader or an error also
    // ends the wait.
    const bool room =
        cv_.wait_for(lock, kReaderWait, [&] { return gone_ || error_ || ahead_ < kAhead; });
    // The timeout is stored as the body's error, so a reader that comes back later gets a failure
    // rather than a shortened body.
    if (!room) error_ = "the body was not read";
    if (gone_ || error_) return false;
    chunks_.emplace_back(bytes);
    ahead_ += bytes.size();
    cv_.notify_all();
    return true;
  }
  void end() {
    std::lock_guard lock(m_);
    ended_ = true;
    cv_.notify_all();
  }
  // The first failure stands; one after the end changes nothing.
  void fail(std::string error) {
    std::lock_guard lock(m_);
    if (!ended_ && !error_) error_ = std::move(error);
    cv_.notify_all();
  }
  void reader_gone() {
    std::lock_guard lock(m_);
    gone_ = true;
    cv_.notify_all();
  }
  util::Result<std::size_t> read(std::span<char> room) {
    std::unique_lock lock(m_);
    // This wait has no time limit: once a pipe is handed out, run() must finish it with end() or
    // fail(), or the reader hangs.
    cv_.wait(lock, [&] { return !chunks_.empty() || ended_ || error_; });
    // An error wins over chunks still queued, which are then never delivered. A normal end lets
    // the queue drain first, after which reads give 0.
    if (error_) return util::fail(*error_);
    std::size_t n = 0;
    while (n < room.size() && !chunks_.empty()) {
      const std::string& front = chunks_.front();
      // Takes what fits and remembers the place in the chunk. With "abcde" and "fg" queued and
      // room for 4, the first read gives "abcd" and leaves front_at_ at 4; the next gives "efg".
      const std::size_t take = std::min(room.size() - n, front.size() - front_at_);
      std::copy_n(front.data() + front_at_, take, room.data() + n);
      n += take;
      front_at_ += take;
      if (front_at_ == front.size()) {
        chunks_.pop_front();
        front_at_ = 0;
      }
    }
    ahead_ -= n;
    // Wakes a push() that waits for ahead_ to fall below kAhead.
    cv_.notify_all();
    return n;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::string> chunks_;
  std::size_t front_at_ = 0;  // read of the first chunk so far
  std::size_t ahead_ = 0;     // bytes not yet read
  bool ended_ = false;
  bool gone_ = false;
  std::optional<std::string> error_;
};

namespace {

class PipeReader final : public BodyStream {
 public:
  PipeReader(std::shared_ptr<PageFetchRun::Pipe> pipe, std::optional<std::uint64_t> declared)
      : pipe_(std::move(pipe)), declared_(declared) {}
  // Dropping the reader before the end wakes a waiting push(), which then answers false.
  ~PipeReader() override { pipe_->reader_gone(); }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;
  util::Result<std::size_t> read(std::span<char> room) override { return pipe_->read(room); }
  std::optional<std::uint64_t> declared_length() const override { return declared_; }

 private:
  std::shared_ptr<PageFetchRun::Pipe> pipe_;
  std::optional<std::uint64_t> declared_;
};

}  // namespace

std::optional<PageFetch> page_fetch_of(std::string_view page_url, std::string_view url,
                                       const Headers& request_headers, Headers take,
                                       std::string_view method) {
  const auto parsed = util::Url::parse(url);
  // The method is compared exactly, so "get" is refused.
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https") ||
      parsed->has_credentials() || (method != "GET" && method != "POST")) {
    return std::nullopt;
  }
  PageFetch out;
  out.url = parsed->href();
  out.method = method;
  // Compares the parsed and rewritten URL, the very text that will be requested, not the caller's
  // spelling.
  if (!same_origin(out.url, page_url)) return std::nullopt;
  for (const auto& [name, value] : request_headers) {
    // A header that does not qualify is left out silently; the fetch itself still goes ahead.
    if (util::is_http_token(name) && util::is_http_header_value(value) && !forbidden_header(name)) {
      out.headers.push_back({name, value});
    }
  }
  // A service may refuse a POST that names no origin of its own.
  if (method == "POST") out.headers.push_back({"Origin", *url_origin(out.url)});
  out.take = std::move(take);
  return out;
}

PageFetchRun::PageFetchRun(PageFetch fetch) : fetch_(std::move(fetch)) {}

PageFetchRun::~PageFetchRun() = default;

// Skips the filter of page_fetch_of, so cookies can be added here. Takes no lock, hence the need
// to call it before run().
void PageFetchRun::add_header(std::string name, std::string value) {
  fetch_.headers.push_back({std::move(name), std::move(value)});
}

void PageFetchRun::cancel() {
  // The flag is set before pipe_ is looked at, and run() does the reverse: it publishes pipe_,
  // then reads the flag. Whichever comes first, one side sees the other and the reader is told.
  cancelled_ = true;
  std::lock_guard lock(m_);
  if (pipe_) pipe_->fail("cancelled");
}

void PageFetchRun::run(const Started& started, const Failed& failed) {
  auto client = util::http_client();
  if (!client || cancelled_) return failed(kFetchFailed);
  util::HttpRequest request;
  request.method = fetch_.method;
  request.url = fetch_.url;
  request.headers = fetch_.headers;
  request.stall = kStall;
  std::optional<long> failed_status;
  std::string error_body;
  bool too_large = false;
  std::shared_ptr<Pipe> pipe;
  std::uint64_t received = 0;

  // The handlers capture locals of this call by reference, so they must not run after it returns.
  util::HttpStreamHandlers handlers;
  handlers.on_wait = [&] { return !cancelled_; };
  // Another origin has other credentials: the page could not read its answer either.
  handlers.on_redirect = [&](const std::string& to) { return same_origin(to, fetch_.url); };
  handlers.on_head = [&](const util::HttpResponseHead& head) {
    if (cancelled_) return false;
    if (head.status < 200 || head.status > 299) {
      failed_status = head.status;
      // Goes on without a pipe, so that on_data gathers the body for the error text.
      return true;
    }
    const auto declared = declared_length(head);
    if (declared && *declared > fetch_.max) {
      too_large = true;
      return false;
    }
    Headers set;
    for (const auto& [call_header, answer_header] : fetch_.take) {
      const std::string* v = util::find_header(head.headers, answer_header);
      if (v && !v->empty()) set.emplace_back(call_header, *v);
    }
    pipe = std::make_shared<Pipe>();
    {
      std::lock_guard lock(m_);
      pipe_ = pipe;
    }
    if (cancelled_) pipe->fail("cancelled");
    // `started` must not read the body itself: chunks are pushed on this thread only after on_head
    // returns, so the read would wait forever.
    started(std::move(set), std::make_shared<PipeReader>(pipe, declared));
    return true;
  };
  handlers.on_data = [&](std::string_view chunk) {
    if (!pipe) {
      // Keeps the first 64 KiB: with 60000 bytes held, a chunk of 10000 adds 5536, and later ones
      // add nothing.
      error_body.append(chunk.substr(0, kErrorBody - std::min(kErrorBody, error_body.size())));
      return true;
    }
    received += chunk.size();
    // Covers answers with no declared length or a wrong one. Exactly `max` bytes pass; the chunk
    // that goes over is not pushed.
    if (received > fetch_.max) {
      pipe->fail("too large");
      return false;
    }
    return pipe->push(chunk);
  };
  const auto result = client->stream(request, handlers);
  // `started` has already run, so the outcome goes to the reader and `failed` must not be called
  // as well.
  if (pipe) {
    if (result) {
      pipe->end();
    } else {
      // When the pipe already holds "too large" or "the body was not read", that earlier error
      // stands.
      pipe->fail(cancelled_ ? "cancelled" : kFetchFailed);
    }
    return;
  }
  if (too_large) return failed("too large");
  if (failed_status && !cancelled_) return failed(http_failure(*failed_status, error_body));
  failed(kFetchFailed);
}

}  // namespace qm::platform
