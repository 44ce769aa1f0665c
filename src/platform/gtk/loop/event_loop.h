#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "platform/event_loop.h"

namespace qm::platform::gtk {

// The GTK main loop. Build it on the thread that called gtk_init.
class EventLoop final : public platform::EventLoop {
 public:
  EventLoop();
  ~EventLoop() override;

  int run() override;
  void quit(int code) override;
  void post(std::function<void()> fn) override;
  TimerId add_timer(unsigned ms, bool repeat, std::function<void()> fn) override;
  void cancel_timer(TimerId id) override;
  bool is_ui_thread() const override;
  bool ended() const override { return ended_.load(); }

 private:
  struct Timer;
  static int on_timer(void* data);
  static void on_timer_gone(void* data);

  std::thread::id ui_thread_;
  int exit_code_ = 0;
  bool quit_pending_ = false;            // quit() came while the loop was not running
  std::map<TimerId, unsigned> sources_;  // our id -> GLib source id
  TimerId next_id_ = 1;
  std::atomic<bool> ended_{false};
};

}  // namespace qm::platform::gtk
