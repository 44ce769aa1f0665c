#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/event_loop.h"

namespace qm::platform::fake {

// Posted closures queue up until run() or run_pending(); timers run on a virtual clock that only
// advance() moves. The UI thread is the thread that built the loop.
class EventLoop final : public platform::EventLoop {
 public:
  EventLoop();

  int run() override;  // runs posted closures until quit(); waits for posts while idle
  void quit(int code) override;
  void post(std::function<void()> fn) override;
  TimerId add_timer(unsigned ms, bool repeat, std::function<void()> fn) override;
  void cancel_timer(TimerId id) override;
  bool is_ui_thread() const override;

  // Runs what is queued now and what those closures queue; answers how many ran.
  int run_pending();
  // Moves the virtual clock, firing due timers in time order (and posted work in between).
  void advance(unsigned ms);
  std::uint64_t now_ms() const { return now_; }
  std::size_t timer_count() const { return timers_.size(); }
  std::optional<int> quit_code() const;  // a quit() that run() has not answered yet

 private:
  struct Timer {
    std::uint64_t due;
    unsigned interval;
    bool repeat;
    std::function<void()> fn;
  };
  std::optional<std::function<void()>> take();

  std::thread::id ui_thread_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::optional<int> quit_code_;
  std::map<TimerId, Timer> timers_;
  TimerId next_timer_ = 1;
  std::uint64_t now_ = 0;
};

}  // namespace qm::platform::fake
