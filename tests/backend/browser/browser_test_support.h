#pragma once

#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "browser/model/browser_env.h"
#include "browser/opening/browser_windows.h"
#include "browser/record_env.h"
#include "browser/windows/chrome_state.h"
#include "config/app_context.h"
#include "config/asset_table.h"
#include "core/app.h"
#include "gtk_test_support.h"
#include "platform/fake/fake_facilities.h"
#include "support/http_server.h"
#include "support/test_files.h"
#include "util/worker_pool.h"

namespace qm::platform::gtk::testing {

// The tabs' user agent: what the browser passes for every tab view.
inline constexpr const char kSafariAgent[] =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/26.0 Safari/605.1.15";

inline qm::testing::TestResponse html_page(std::string body) {
  return {.headers = {{"Content-Type", "text/html"}}, .body = std::move(body)};
}

// Loads url in the view and waits for the load to finish; false when it never does.
inline bool load(platform::WebView& view, const std::string& url) {
  int finished = 0;
  auto before = view.handlers().load_finished;
  view.handlers().load_finished = [&](const std::string&) { ++finished; };
  view.navigate(url);
  bool ok = run_until([&] { return finished > 0; });
  view.handlers().load_finished = before;
  return ok;
}

// Runs xdotool with the arguments (keys, pointer moves and clicks on the test display).
inline void xdotool(const std::string& args) {
  const std::string cmd = "xdotool " + args;
  int status = 0;
  g_spawn_command_line_sync(cmd.c_str(), nullptr, nullptr, &status, nullptr);
}

// The real windows and web views, fakes for every other facility, and an app over them with a
// folder of its own.
struct RealWindowsApp {
  RealWindowsApp()
      : facilities{platform().loop, platform().windows, platform().web,
                   dialogs,         clipboard,          opener,
                   credentials,     notifications,      autostart,
                   single_instance, deep_links,         trays,
                   shortcuts,       user_folders,       nullptr} {}

  fake::FakeDialogs dialogs;
  fake::FakeClipboard clipboard;
  fake::FakeOpener opener;
  fake::FakeCredentialStore credentials;
  fake::FakeNotifications notifications;
  fake::FakeAutostart autostart;
  fake::FakeSingleInstance single_instance;
  fake::FakeDeepLinks deep_links;
  fake::FakeTrayFactory trays;
  fake::FakeGlobalShortcuts shortcuts;
  fake::FakeUserFolders user_folders;
  platform::Platform facilities;
  const config::AppContext context = config::build_context(config::builtin_assets());
  core::App app{facilities, context, util::WorkerPool::global()};
  qm::testing::TempDir dir;
  // A record's host whose chrome pushes reach the real chrome views at once.
  class ChromePushes final : public browser::RecordHost {
   public:
    void push_chrome_state(browser::Browser& b, const std::string& window) override {
      browser::push_chrome_state(b, platform().windows, window);
    }
    void reload_tab(browser::Browser&, const std::string&) override {}
    void save_session(browser::Browser&) override {}
    std::optional<util::AesKey> offline_key() override { return std::nullopt; }
  };
  ChromePushes record_host;

  // The browser's folder in `dir`; the chrome pushes reach the real chrome views.
  browser::BrowserEnv browser_env() {
    return browser::record_env(record_host, dir.path() / "browser", "");
  }
  // Destroys the browser windows a test left, and runs the steps their ends posted while what
  // the steps reach is still there.
  void close_browser_windows() {
    for (const std::string& label : browser::browser_window_labels(app)) {
      if (auto* w = platform().windows.window(label)) w->destroy();
    }
    posted_steps_run();
  }
};

// The chrome page and the files beside it as the program serves them.
inline void serve_chrome_page() {
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(QM_DIST_DIR) / "browser")) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream body;
    body << in.rdbuf();
    const std::string n = entry.path().filename().string();
    const char* type = n.ends_with(".css")   ? "text/css"
                       : n.ends_with(".js")  ? "text/javascript"
                       : n.ends_with(".svg") ? "image/svg+xml"
                                             : "text/html";
    app_pages()["localhost/browser/" + n] = {.body = body.str(), .content_type = type};
  }
}

// Waits until the screen pixel has the colour (0xRRGGBB): web processes paint in their own time.
inline bool shows(int x, int y, unsigned rgb) {
  return run_until([&] { return pixel_at(x, y) == rgb; }, std::chrono::seconds(30));
}

// The names of the cookies a view's store holds for url, sorted.
inline std::vector<std::string> cookie_names(platform::WebView& view, const std::string& url) {
  std::optional<std::vector<std::string>> names;
  view.cookies(url, [&](std::vector<Cookie> list) {
    names.emplace();
    for (const Cookie& c : list) names->push_back(c.name);
    std::sort(names->begin(), names->end());
  });
  run_until([&] { return names.has_value(); });
  return names.value_or(std::vector<std::string>{"<no answer>"});
}

}  // namespace qm::platform::gtk::testing
