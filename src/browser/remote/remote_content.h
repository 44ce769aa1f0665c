#pragma once

// The browser pages' small exchanges with the network: the new tab page's content, a page's
// source for the source view, and the report of a broken site. Blocking: run them on a worker
// or a thread of their own, never on the UI thread. Nothing here holds a lock.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "util/http_client.h"
#include "util/result.h"

namespace qm::browser {

inline constexpr std::chrono::milliseconds kNewtabTimeout{5'000};
inline constexpr std::chrono::milliseconds kPageSourceTimeout{20'000};
inline constexpr std::chrono::milliseconds kReportTimeout{15'000};
inline constexpr std::size_t kPageSourceLimit = 3 * 1024 * 1024;

// Each value is compact JSON text; absent when its request or the reading of its body failed.
struct NewtabContent {
  std::optional<std::string> hero;
  std::optional<std::string> today;
  friend bool operator==(const NewtabContent&, const NewtabContent&) = default;
};

// GET "/v1/hero", then "/v1/today" (one after the other, the second also when the first
// failed), 5 s each, no cookie; a body counts as JSON whatever the status.
NewtabContent fetch_newtab_content(util::HttpClient& client, const std::string& service_origin);
// The same with a client of its own; no content when none can be made.
NewtabContent newtab_content_task(const std::string& service_origin);

// The page's first 3 MiB as text (ill-formed UTF-8 replaced) whatever the status, fetched with
// the desktop user agent in place of the client's own, 20 s, no cookie; reading stops at the
// limit. The error's text when the request fails.
util::Result<std::string> fetch_page_source(util::HttpClient& client, const std::string& url);

// POSTs the JSON body to "/v1/browser/report", 15 s, with the cookie header only when one is
// given (never for a private window's report); the answer and any failure are dropped.
void send_site_report(util::HttpClient& client, const std::string& service_origin,
                      const std::string& body_json, const std::optional<std::string>& cookie);

}  // namespace qm::browser
