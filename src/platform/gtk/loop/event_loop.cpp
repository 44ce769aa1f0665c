/*
 * Runs GTK's main loop and turns posted functions and timers into GLib sources. Work from other
 * threads enters through `post`, so the timer map and the exit state are touched on the UI thread
 * alone and need no lock. A timer's record belongs to its GLib source.
 */
#include "platform/gtk/loop/event_loop.h"

#include <gtk/gtk.h>

#include "platform/gtk/gobject_ref.h"

namespace qm::platform::gtk {

struct EventLoop::Timer {
  EventLoop* loop;
  TimerId id;
  bool repeat;
  std::function<void()> fn;
};

EventLoop::EventLoop() : ui_thread_(std::this_thread::get_id()) {}

EventLoop::~EventLoop() {
  // Removing a source runs `on_timer_gone`, which erases from `sources_`, so the loop walks a
  // copy.
  auto sources = sources_;
  for (auto& [id, src] : sources) g_source_remove(src);
}

int EventLoop::run() {
  require_ui_thread(*this, "EventLoop::run");
  ended_ = false;
  // A quit that came before the run makes it return at once with that quit's code.
  if (!quit_pending_) gtk_main();
  quit_pending_ = false;
  ended_ = true;
  int code = exit_code_;
  exit_code_ = 0;
  return code;
}

void EventLoop::quit(int code) {
  if (!is_ui_thread()) {
    post([this, code] { quit(code); });
    return;
  }
  exit_code_ = code;
  if (gtk_main_level() > 0)
    gtk_main_quit();
  else
    quit_pending_ = true;
}

void EventLoop::post(std::function<void()> fn) {
  using Fn = std::function<void()>;
  // g_idle_add_full is safe from any thread and wakes the loop.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Fn*>(data))();
        return G_SOURCE_REMOVE;
      },
      to_user_data(std::move(fn)), [](gpointer data) { take_user_data<Fn>(data); });
}

int EventLoop::on_timer(void* data) {
  auto* t = static_cast<Timer*>(data);
  t->fn();
  // GLib keeps the record until this callback returns, so `fn` may cancel its own timer.
  return t->repeat ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void EventLoop::on_timer_gone(void* data) {
  // Runs however the timer ends: after a single shot, on cancel or at teardown.
  auto t = take_user_data<Timer>(data);
  t->loop->sources_.erase(t->id);
}

TimerId EventLoop::add_timer(unsigned ms, bool repeat, std::function<void()> fn) {
  require_ui_thread(*this, "add_timer");
  TimerId id = next_id_++;
  unsigned src = g_timeout_add_full(G_PRIORITY_DEFAULT, ms, &EventLoop::on_timer,
                                    to_user_data(Timer{this, id, repeat, std::move(fn)}),
                                    &EventLoop::on_timer_gone);
  sources_[id] = src;
  return id;
}

void EventLoop::cancel_timer(TimerId id) {
  if (!is_ui_thread()) {
    post([this, id] { cancel_timer(id); });
    return;
  }
  auto it = sources_.find(id);
  // A single-shot timer that has already fired is no longer in the map, so cancelling it does
  // nothing.
  if (it == sources_.end()) return;
  unsigned src = it->second;
  g_source_remove(src);  // on_timer_gone drops the record
}

bool EventLoop::is_ui_thread() const {
  return std::this_thread::get_id() == ui_thread_;
}

}  // namespace qm::platform::gtk
