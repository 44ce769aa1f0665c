#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "browser/model/browser_window.h"
#include "browser/tabs/page_reports.h"
#include "shields/api/shields_service.h"

namespace qm::browser {

// The filter-syntax request type of a type the tab's reporter names.
std::string filter_request_type(std::string_view reported_type);

// A request of the tab's page that failed to load: counted as a tracker when the privacy lists
// block it, else as an ad when the ads lists do, judged against the tab's own URL (never what
// the page says it is); nothing at level "off". True when a counter moved.
bool count_failed_request(Tab& tab, std::string_view level, const FailedRequest& request,
                          shields::ShieldsService& shields);

// Lets the chrome hear of counter changes at most twice a second: the first change pushes at
// once, later ones within the half second are gathered into one push at its end.
class PushThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kGap{500};

  // A change happened at `now`: answers after how long to push (zero: at once), or nullopt when
  // a push is already waiting and will carry it.
  std::optional<std::chrono::milliseconds> changed(Clock::time_point now);
  // The waiting push ran at `now`.
  void pushed(Clock::time_point now);

 private:
  std::optional<Clock::time_point> last_;
  bool waiting_ = false;
};

}  // namespace qm::browser
