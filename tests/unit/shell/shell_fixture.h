#pragma once

#include <gtest/gtest.h>

#include <string>

#include "config/app_context.h"
#include "config/origin.h"
#include "platform/fake/fake_facilities.h"
#include "shell/app.h"
#include "shell/invocation.h"
#include "shell/notices.h"
#include "shell/shared.h"
#include "util/worker_pool.h"

namespace qm::shell::testing {

inline std::string service_url(const std::string& path = "/next/home") {
  return config::service_origin() + path;
}

// The shell's handle over the fake facilities, with helpers to make its windows.
class ShellFixture : public ::testing::Test {
 protected:
  ~ShellFixture() override {
    // Every notice ends, so the process-wide count of waiting clicks is back where it was.
    loop().run_pending();
    for (const auto& n : f.notifications.notices()) {
      if (n.open) f.notifications.close(n.id, platform::NoticeEnd::closed);
    }
    loop().run_pending();
    EXPECT_EQ(pending_clicks(), 0u);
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

  Caller caller(const std::string& label, const std::string& url = service_url()) {
    return Caller{label, label, url};
  }

  platform::fake::Facilities f;
  config::AppContext context{{}, config::builtin_assets()};
  Shared shared;
  util::WorkerPool pool{util::WorkerPool::Options{2, 8, std::chrono::milliseconds(10'000)}};
  App app{f.platform, context, shared, pool};
};

}  // namespace qm::shell::testing
