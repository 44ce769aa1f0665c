/*
 * Puts the shell application together from fakes, with up to four real facilities swapped in, so
 * that a test can drive a real backend through the shell's own code. A test fills in Real, builds
 * a ShellOver from it and issues commands as the caller that main_caller() gives. Real backends
 * deliver on GLib's default main context and the fakes on a loop of their own, so waits go through
 * pump_until, which turns both.
 */
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <string>

#include "config/app_context.h"
#include "config/origin.h"
#include "core/commands/invocation.h"
#include "platform/fake/fake_facilities.h"
#include "services/notices/notices.h"
#include "shell/settings/shared.h"
#include "shell/settings/shell_app.h"
#include "support/run_until_glib.h"
#include "util/worker_pool.h"

namespace qm::shell::testing {

// Iterates the default main context and the fake loop until `done` holds or the time is up.
inline bool pump_until(platform::fake::EventLoop& loop, const std::function<bool()>& done,
                       int timeout_ms = 20000) {
  // Both loops get a turn each time: the main context's result is stored first, so the || below
  // cannot skip it.
  const auto turn = [&] {
    const bool main_context = qm::testing::main_context_turn();
    return loop.run_pending() > 0 || main_context;
  };
  return qm::testing::run_until(done, turn, std::chrono::milliseconds(timeout_ms));
}

// What the program's facilities are named after.
inline platform::DesktopIdentity program_identity() {
  return config::desktop_identity(config::app_config());
}

inline std::string service_url(const std::string& path = "/next/home") {
  return config::service_origin() + path;
}

// The facilities under test are real; every other one is a fake.
struct Real {
  // Null picks the fake. A facility given here stays the caller's and must outlive the ShellOver.
  platform::WindowManager* windows = nullptr;
  platform::Clipboard* clipboard = nullptr;
  platform::CredentialStore* credentials = nullptr;
  platform::Notifications* notifications = nullptr;
};

class ShellOver {
 public:
  // The entries are positional, so a real facility has to stand exactly where its fake would.
  explicit ShellOver(Real real)
      : platform_{f.platform.loop,
                  real.windows ? *real.windows : f.platform.windows,
                  f.platform.web,
                  f.platform.dialogs,
                  real.clipboard ? *real.clipboard : f.platform.clipboard,
                  f.platform.opener,
                  real.credentials ? *real.credentials : f.platform.credentials,
                  real.notifications ? *real.notifications : f.platform.notifications,
                  f.platform.autostart,
                  f.platform.single_instance,
                  f.platform.deep_links,
                  f.platform.trays,
                  f.platform.shortcuts,
                  f.platform.user_folders,
                  f.platform.launcher_badge} {}

  platform::fake::EventLoop& loop() { return f.window_side.loop; }

  // A fake window with one web view of the same label on `url`.
  platform::fake::WebView* fake_window(const std::string& label, const std::string& url) {
    // The window has to exist first, since the view is then added to it by label.
    platform::WindowOptions o;
    o.label = label;
    f.window_side.windows.create_window(o);
    platform::WebViewOptions v;
    v.label = label;
    v.url = url;
    f.window_side.windows.fake_window(label)->add_web_view(v);
    return f.window_side.windows.fake_view(label);
  }

  core::Caller main_caller() { return core::Caller{"main", "main", service_url()}; }

  // f comes before platform_, and app comes last, because each is initialised from members above
  // it. The access labels alternate to keep that order.
  platform::fake::Facilities f;

 private:
  platform::Platform platform_;

 public:
  config::AppContext context{{}, config::builtin_assets()};
  Shared shared;
  services::Notices notices;
  util::WorkerPool pool;
  ShellApp app{{platform_, context, pool}, shared, notices};
};

}  // namespace qm::shell::testing
