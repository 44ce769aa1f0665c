#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "core/app.h"

namespace qm::services {

// Runs at most once, when the person clicks the notice; it must post window work to the UI
// thread rather than touch windows itself.
using ClickAction = std::function<void(core::App&)>;

inline constexpr std::size_t kNoticeTitleChars = 120;
inline constexpr std::size_t kNoticeBodyChars = 400;
// At most this many notices wait for a click with an action; later ones show without one.
inline constexpr unsigned kMaxWaitingClicks = 32;
// A notice whose end the desktop never reports gives its slot back after this long; its click
// then does nothing.
inline constexpr unsigned kClickWaitMs = 10 * 60 * 1000;

// The program's desktop notices and their budget of waiting clicks. `main` builds one and hands
// it to every subsystem that shows notices, so they share the budget; it must outlive the event
// loop's work.
class Notices {
 public:
  // Shows one desktop notice (title and body cut with `cut_with_ellipsis`) and returns at once;
  // nothing reaches the caller. Any thread: the notice is handed to the desktop from the UI
  // thread.
  void show(core::App& app, const std::string& title, const std::string& body,
            ClickAction on_click = {});

  // How many notices wait for a click with an action now.
  unsigned pending_clicks() const { return pending_clicks_.load(); }

 private:
  struct Waiting;
  bool take_click_slot();
  void settle(core::App& app, Waiting& w);
  void show_on_ui(core::App& app, const std::string& title, const std::string& body,
                  ClickAction action);

  std::atomic<unsigned> pending_clicks_{0};
};

}  // namespace qm::services
