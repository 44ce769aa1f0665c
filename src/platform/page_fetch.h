#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/command_channel.h"
#include "util/http_client.h"

namespace qm::platform {

// A GET of the calling page's own origin, or a POST that sends no body, that the native side
// makes in the page's place, with the page's cookies: the answer's body goes to the command as it
// arrives and never crosses the page's process, which would hold a copy of it (or two).
struct PageFetch {
  std::string url;
  std::string method = "GET";  // or "POST", with an empty body
  util::HttpHeaders headers;   // the page's request headers; the backend adds its cookies
  // {call header, answer header}: the answer header's value, when it has one, sets the call
  // header.
  Headers take;
  std::size_t max = kMaxRawBody;
};

// The fetch of `url` for a page whose committed URL is `page_url`: none unless `url` is http or
// https, without credentials, and of the page's origin, and `method` is GET or POST. The page's
// request headers go along except those no page may set (cookies, host, length, encodings,
// origin and the like) and any that is no valid header; a POST names the page's origin, as the
// page's own would.
std::optional<PageFetch> page_fetch_of(std::string_view page_url, std::string_view url,
                                       const Headers& request_headers, Headers take,
                                       std::string_view method = "GET");

// One fetch: run() once, on a thread that may block; cancel() from any thread.
class PageFetchRun {
 public:
  // The head of a success is in: the call headers it sets (by `take`) and its body, read as it
  // arrives. Reading it fails with "fetch failed" where the exchange breaks off, "too large"
  // past `max` and "cancelled" after cancel().
  using Started = std::function<void(Headers set, std::shared_ptr<BodyStream> body)>;
  // Anything else, with what the page is told: "fetch failed: HTTP <status>[ <error code>]" for
  // an answer that is no success (the code from its JSON {"error": ...}), "too large" for a
  // declared length over `max`, "fetch failed" for a request that fails, is cancelled, or is
  // redirected to another origin (which is not followed).
  using Failed = std::function<void(std::string error)>;

  explicit PageFetchRun(PageFetch fetch);
  PageFetchRun(const PageFetchRun&) = delete;
  PageFetchRun& operator=(const PageFetchRun&) = delete;
  ~PageFetchRun();

  void run(const Started& started, const Failed& failed);
  void cancel();
  bool cancelled() const { return cancelled_.load(); }
  const PageFetch& fetch() const { return fetch_; }
  // Before run(): more request headers (the page's cookies).
  void add_header(std::string name, std::string value);

  class Pipe;

 private:
  PageFetch fetch_;
  std::atomic<bool> cancelled_{false};
  std::mutex m_;
  std::shared_ptr<Pipe> pipe_;  // once a body flows
};

}  // namespace qm::platform
