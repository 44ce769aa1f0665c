/*
 * Runs posted closures in the order they came, and timers against a clock that moves only by
 * request. mu_ guards the queue and the quit code, so posting and quitting work from any thread.
 * The timers and the clock are used without that lock and belong to the UI thread.
 */
#include "platform/fake/fake_event_loop.h"

#include <utility>

namespace qm::platform::fake {

EventLoop::EventLoop() : ui_thread_(std::this_thread::get_id()) {}

std::optional<std::function<void()>> EventLoop::take() {
  std::lock_guard lock(mu_);
  if (queue_.empty()) return std::nullopt;
  auto fn = std::move(queue_.front());
  queue_.pop_front();
  return fn;
}

int EventLoop::run() {
  require_ui_thread(*this, "fake::EventLoop::run");
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return quit_code_.has_value() || !queue_.empty(); });
      // Quit wins over queued closures, which stay for a later run. Clearing the code lets run()
      // be called again.
      if (quit_code_) {
        int code = *quit_code_;
        quit_code_.reset();
        return code;
      }
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    // Called with the lock released, since the closure may itself post or quit.
    fn();
  }
}

void EventLoop::quit(int code) {
  std::lock_guard lock(mu_);
  quit_code_ = code;
  cv_.notify_all();
}

std::optional<int> EventLoop::quit_code() const {
  std::lock_guard lock(mu_);
  return quit_code_;
}

void EventLoop::post(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  queue_.push_back(std::move(fn));
  cv_.notify_all();
}

TimerId EventLoop::add_timer(unsigned ms, bool repeat, std::function<void()> fn) {
  require_ui_thread(*this, "add_timer");
  TimerId id = next_timer_++;
  // A repeating timer with interval 0 would stay due at the same moment and advance() would never
  // end, hence the minimum of 1.
  timers_[id] = Timer{now_ + ms, ms == 0 ? 1 : ms, repeat, std::move(fn)};
  return id;
}

void EventLoop::cancel_timer(TimerId id) {
  timers_.erase(id);
}

bool EventLoop::is_ui_thread() const {
  return std::this_thread::get_id() == ui_thread_;
}

int EventLoop::run_pending() {
  int n = 0;
  while (auto fn = take()) {
    (*fn)();
    ++n;
  }
  return n;
}

void EventLoop::advance(unsigned ms) {
  const std::uint64_t end = now_ + ms;
  for (;;) {
    run_pending();
    auto next = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
      if (it->second.due <= end && (next == timers_.end() || it->second.due < next->second.due))
        next = it;
    if (next == timers_.end()) break;
    now_ = next->second.due;
    auto fn = next->second.fn;  // the timer may cancel itself while running
    if (next->second.repeat)
      next->second.due += next->second.interval;
    else
      timers_.erase(next);
    fn();
  }
  now_ = end;
  run_pending();
}

}  // namespace qm::platform::fake
