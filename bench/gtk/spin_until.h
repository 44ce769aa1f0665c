#pragma once

// Serves the real backend's main loop until `flag` is set or `seconds` have passed.

#include <glib.h>

#include "platform/gtk/platform.h"

namespace qm::bench {

inline bool spin_until(platform::gtk::Platform& p, const bool& flag, int seconds) {
  bool timed_out = false;
  platform::TimerId t = p.loop.add_timer(seconds * 1000, false, [&] { timed_out = true; });
  while (!flag && !timed_out) g_main_context_iteration(nullptr, TRUE);
  p.loop.cancel_timer(t);
  return flag;
}

}  // namespace qm::bench
