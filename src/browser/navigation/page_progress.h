#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qm::browser {

// Reports a loading tab's progress to its chrome: 0.5 while the tab is loading, then 1 once,
// first after 50 ms and then every 150 ms, for at most 1200 reports. One watch per tab at a time.
class PageProgress {
 public:
  struct Hooks {
    std::function<bool(const std::string& tab)> loading;
    // Posts the report to the UI thread; called on the watch's own thread.
    std::function<void(const std::string& tab, double progress)> report;
  };
  static constexpr std::chrono::milliseconds kFirst{50};
  static constexpr std::chrono::milliseconds kEvery{150};
  static constexpr int kMaxReports = 1200;

  explicit PageProgress(Hooks hooks);
  // Stops every watch and waits for it.
  ~PageProgress();
  PageProgress(const PageProgress&) = delete;
  PageProgress& operator=(const PageProgress&) = delete;

  // Starts a watch for the tab unless one runs; answers whether it started. Any thread.
  bool track(const std::string& tab);
  bool watching(const std::string& tab) const;

 private:
  void watch(const std::string& tab);
  bool pause(std::chrono::milliseconds delay);  // false once stopping

  Hooks hooks_;
  mutable std::mutex mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::set<std::string> watched_;
  std::map<std::thread::id, std::thread> threads_;
  std::vector<std::thread::id> done_;  // ended watches, joined at the next start
};

}  // namespace qm::browser
