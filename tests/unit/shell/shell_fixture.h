/*
 * Builds a ShellApp over fake platform facilities, so shell code can run in a test without a real
 * desktop. Tests create windows and web views through the fake window manager and drive pending
 * work by running the event loop on the same fake side. Teardown closes the notices still open and
 * expects no click to be left waiting.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "config/app_context.h"
#include "config/origin.h"
#include "core/commands/invocation.h"
#include "platform/fake/fake_facilities.h"
#include "services/notices/notices.h"
#include "shell/settings/shared.h"
#include "shell/settings/shell_app.h"
#include "util/worker_pool.h"

namespace qm::shell::testing {

// Nothing is put between origin and `path`, so the path brings its own leading slash.
inline std::string service_url(const std::string& path = "/next/home") {
  return config::service_origin() + path;
}

// The shell's handle over the fake facilities, with helpers to make its windows.
class ShellFixture : public ::testing::Test {
 protected:
  ~ShellFixture() override {
    // Every notice ends, so no click waits any more.
    loop().run_pending();
    for (const auto& n : f.notifications.notices()) {
      if (n.open) f.notifications.close(n.id, platform::NoticeEnd::closed);
    }
    // Closing a notice can leave work on the loop, which has to run before the count is read.
    loop().run_pending();
    EXPECT_EQ(notices.pending_clicks(), 0u);
  }

  platform::fake::EventLoop& loop() { return f.window_side.loop; }
  platform::fake::WindowManager& windows() { return f.window_side.windows; }

  // A window with one web view of the same label showing `url`.
  platform::fake::Window* make_window(const std::string& label, const std::string& url) {
    platform::WindowOptions o;
    o.label = label;
    windows().create_window(o);
    auto* w = windows().fake_window(label);
    platform::WebViewOptions v;
    v.label = label;
    v.url = url;
    w->add_web_view(v);
    return w;
  }
  platform::fake::WebView* view(const std::string& label) { return windows().fake_view(label); }

  core::Caller caller(const std::string& label, const std::string& url = service_url()) {
    return core::Caller{label, label, url};
  }

  // Members are built in this order and destroyed in reverse; `app` is made from all the others,
  // so it stays last.
  platform::fake::Facilities f;
  config::AppContext context{{}, config::builtin_assets()};
  Shared shared;
  services::Notices notices;
  util::WorkerPool pool{util::WorkerPool::Options{2, 8, std::chrono::milliseconds(10'000)}};
  ShellApp app{{f.platform, context, pool}, shared, notices};
};

}  // namespace qm::shell::testing
