#pragma once

// What a tab's pages post to the "qmshields" handler: failed requests, DRM use and the self-test's
// probe (the find bar's count comes from the engine, never from the page). Page input: read
// strictly, capped per page, never trusted for more than the counters and prompts of the tab that
// received it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace qm::browser {

struct FailedRequest {
  std::string url;  // absolute, at most 2000 characters
  std::string
      type;  // "script", "image", "sub_frame", "stylesheet", "other", "xmlhttprequest", "ping"
  friend bool operator==(const FailedRequest&, const FailedRequest&) = default;
};

struct DrmReport {
  std::string event;       // "access", "denied", "challenge", "fail"
  std::string key_system;  // at most 64 characters, may be empty
  std::string detail;      // at most 120 characters, may be empty
  friend bool operator==(const DrmReport&, const DrmReport&) = default;
};

struct ProbeReport {
  std::string json;  // the probe object, as compact JSON text
  friend bool operator==(const ProbeReport&, const ProbeReport&) = default;
};

using PageReport = std::variant<FailedRequest, DrmReport, ProbeReport>;

// One message: one of the three shapes, to which the tab's own scripts add the member "k", the
// key of the page load that sent it (a text of at most 64 characters; `key` is empty where it is
// absent). Nullopt for anything else (unknown or missing members, wrong types, texts over their
// limits, unknown types or events).
struct KeyedReport {
  PageReport report;
  std::string key;
};
std::optional<KeyedReport> parse_keyed_page_report(std::string_view text);

// How much one page may report; what is over goes unread. Reset when the tab commits a new
// top document.
class PageReportBudget {
 public:
  static constexpr std::size_t kFailedRequests = 1000;
  static constexpr std::size_t kDrmReports = 32;
  static constexpr std::size_t kProbes = 1;

  bool admit(const PageReport& report);
  void reset() { *this = PageReportBudget(); }

 private:
  std::size_t failed_ = 0, drm_ = 0, probes_ = 0;
};

}  // namespace qm::browser
