/*
 * Prints the offending call's name and aborts when the caller is off the UI thread.
 */
#include "platform/event_loop.h"

#include <cstdio>
#include <cstdlib>

namespace qm::platform {

void require_ui_thread(const EventLoop& loop, const char* what) {
  if (loop.is_ui_thread()) return;
  std::fprintf(stderr, "[platform] %s called off the UI thread\n", what);
  std::abort();
}

}  // namespace qm::platform
