#include "browser/tabs/blocked_counts.h"

#include <gtest/gtest.h>

namespace qm::browser {
namespace {

using namespace std::chrono_literals;

// Judges by the request's host and remembers what it was asked.
class VerdictByHost final : public shields::UnavailableShieldsService {
 public:
  shields::RequestVerdict decide_request(const shields::PageRequest& r) override {
    asked.push_back(r);
    if (r.url.find("tracker.test") != std::string::npos) return shields::RequestVerdict::kTracker;
    if (r.url.find("ads.test") != std::string::npos) return shields::RequestVerdict::kAd;
    return shields::RequestVerdict::kAllowed;
  }
  std::vector<shields::PageRequest> asked;
};

TEST(BlockedCounts, FailedRequestsCountByVerdictAgainstTheTabsOwnUrl) {
  // The level "off" counts nothing, and the service is not even asked. At the other levels an
  // allowed request is asked about once and leaves both counters at zero.
  struct Row {
    const char* level;
    const char* url;
    const char* type;
    std::uint32_t ads, trackers;
  };
  const std::vector<Row> rows = {
      {"standard", "https://tracker.test/p.gif", "image", 0, 1},
      {"aggressive", "https://ads.test/a.js", "script", 1, 0},
      {"standard", "https://cdn.test/x.js", "script", 0, 0},
      {"off", "https://tracker.test/p.gif", "image", 0, 0},
      {"off", "https://ads.test/a.js", "script", 0, 0},
  };
  for (const auto& row : rows) {
    // A new service and tab for each row keep the counters at zero and the list of questions empty
    // at the start.
    VerdictByHost shields;
    Tab tab;
    tab.url = "https://news.test/story";
    const bool moved = count_failed_request(tab, row.level, {row.url, row.type}, shields);
    EXPECT_EQ(tab.ads, row.ads) << row.level << " " << row.url;
    EXPECT_EQ(tab.trackers, row.trackers) << row.level << " " << row.url;
    // The return value tells whether a counter went up, which is when a push is worth making.
    EXPECT_EQ(moved, row.ads + row.trackers > 0);
    if (std::string(row.level) == "off") {
      EXPECT_TRUE(shields.asked.empty());
    } else {
      ASSERT_EQ(shields.asked.size(), 1u);
      EXPECT_EQ(shields.asked[0].source_url, "https://news.test/story");
    }
  }
  // A type that the filters call by another name is translated; one that already fits passes
  // unchanged.
  EXPECT_EQ(filter_request_type("sub_frame"), "subdocument");
  EXPECT_EQ(filter_request_type("xmlhttprequest"), "xmlhttprequest");
}

TEST(BlockedCounts, PushesAtMostTwiceASecond) {
  PushThrottle throttle;
  const auto t0 = PushThrottle::Clock::time_point{} + 10s;
  EXPECT_EQ(throttle.changed(t0), 0ms);
  // Pushes are kept 500 ms apart, and the answer is the time still to wait. The zero answer at t0
  // counts as a push, so a change 100 ms later waits 400.
  EXPECT_EQ(throttle.changed(t0 + 100ms), 400ms);
  EXPECT_EQ(throttle.changed(t0 + 200ms), std::nullopt);  // the waiting push carries it
  throttle.pushed(t0 + 500ms);
  // The push at 500 ms starts a new interval, so 100 ms into it 400 remain. The last change comes
  // 600 ms after the push before it and may go at once.
  EXPECT_EQ(throttle.changed(t0 + 600ms), 400ms);
  throttle.pushed(t0 + 1000ms);
  EXPECT_EQ(throttle.changed(t0 + 1600ms), 0ms);
}

}  // namespace
}  // namespace qm::browser
