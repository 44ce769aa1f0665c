#pragma once

#include "platform/fake/fake_event_loop.h"
#include "platform/fake/fake_web_context.h"
#include "platform/fake/fake_web_view.h"
#include "platform/fake/fake_window.h"

namespace qm::platform::fake {

// The window-side fakes wired together, for tests.
struct Platform {
  EventLoop loop;
  WebContext web;
  WindowManager windows{loop, web};
};

}  // namespace qm::platform::fake
