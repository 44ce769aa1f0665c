/*
 * Sorts a tab's failed requests into its tracker or ad counter by the verdict of the shields
 * service, and spaces out the pushes that announce counter changes.
 */
#include "browser/tabs/blocked_counts.h"

namespace qm::browser {

std::string filter_request_type(std::string_view reported_type) {
  if (reported_type == "sub_frame") return "subdocument";
  return std::string(reported_type);
}

bool count_failed_request(Tab& tab, std::string_view level, const FailedRequest& request,
                          shields::ShieldsService& shields) {
  if (level == "off") return false;
  const shields::PageRequest asked{request.url, tab.url, filter_request_type(request.type)};
  switch (shields.decide_request(asked)) {
    case shields::RequestVerdict::kTracker:
      ++tab.trackers;
      return true;
    case shields::RequestVerdict::kAd:
      ++tab.ads;
      return true;
    case shields::RequestVerdict::kAllowed:
      return false;
  }
  return false;
}

std::optional<std::chrono::milliseconds> PushThrottle::changed(Clock::time_point now) {
  if (waiting_) return std::nullopt;
  // With the last push at 0 ms, a change at 200 ms answers 300 ms, and later ones answer nullopt
  // until pushed() is called.
  if (!last_ || now - *last_ >= kGap) {
    last_ = now;
    return std::chrono::milliseconds(0);
  }
  waiting_ = true;
  return std::chrono::duration_cast<std::chrono::milliseconds>(*last_ + kGap - now);
}

void PushThrottle::pushed(Clock::time_point now) {
  // Without this call after a delayed push, changed() would answer nullopt for good.
  waiting_ = false;
  last_ = now;
}

}  // namespace qm::browser
