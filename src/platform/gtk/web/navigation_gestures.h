#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace qm::platform::gtk {

// The last navigations a view was asked for and whether a person asked for them. The engine
// starts a download from a navigation but does not say whether a person began it; the download
// takes the answer of the navigation to its address.
class NavigationGestures {
 public:
  // A redirect carries on the navigation it redirects, and its gesture.
  void note(const std::string& url, bool gesture, bool redirect, std::int64_t now_us) {
    if (redirect && !recent_.empty()) gesture = gesture || recent_.back().gesture;
    recent_.push_back({url, gesture, now_us});
    if (recent_.size() > kKept) recent_.pop_front();
  }

  // Whether the newest navigation to `url` within the last few seconds had a gesture; false
  // when there is none.
  bool gesture_for(const std::string& url, std::int64_t now_us) const {
    for (auto it = recent_.rbegin(); it != recent_.rend(); ++it) {
      if (now_us - it->at_us > kWithinUs) break;
      if (it->url == url) return it->gesture;
    }
    return false;
  }

 private:
  static constexpr std::size_t kKept = 32;
  static constexpr std::int64_t kWithinUs = 10'000'000;
  struct Entry {
    std::string url;
    bool gesture;
    std::int64_t at_us;
  };
  std::deque<Entry> recent_;
};

}  // namespace qm::platform::gtk
