// Tab downloads on the real engine: the reserved target stays empty while the engine's count
// grows, the end makes the entry "done" with one notice, a body cut short ends "failed" without
// one, and the same file twice gets a numbered name.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "browser/downloads/tab_downloads.h"
#include "browser/state/browser.h"
#include "browser_test_support.h"
#include "services/notices/notices.h"
#include "support/test_files.h"

namespace qm::platform::gtk::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qm::testing::TestHttpServer;
using qm::testing::TestRequest;
using qm::testing::TestResponse;

// The real windows and web views; recording fakes for every other facility.
struct Rig : RealWindowsApp {
  Rig() {
    user_folders.download = fs::path(temp_dir()) / ("Downloads-" + std::to_string(++runs));
    fs::remove_all(*user_folders.download);
    browser::BrowserWindow w;
    w.n = 1;
    browser::Tab t;
    t.id = "btab-1-1";
    w.tabs.push_back(t);
    record.windows.lock()->emplace("browser-1", w);
  }
  ~Rig() { fs::remove_all(*user_folders.download); }

  browser::Download entry() { return record.downloads.copy().front(); }
  void wait_end() {
    run_until([&] { return !record.downloads.copy().empty() && entry().state != "progress"; });
    pump(200ms);  // the notice goes out from a posted step
  }

  static inline int runs = 0;
  services::Notices notices;
  browser::Browser record{[this] {
    browser::BrowserEnv env;
    env.dir = dir.path() / "browser";  // where the list is saved
    return env;
  }()};
  browser::TabDownloads downloads{record, app, notices,
                                  [](const std::string&, const std::string&) {}};
};

platform::WebView* tab(Rig& rig) {
  auto* win =
      platform().windows.create_window({.label = "browser-1", .title = "t", .size = {400, 300}});
  auto* view = win->add_web_view({.label = "btab-1-1", .user_agent = kSafariAgent});
  rig.downloads.attach(*view, "btab-1-1");
  return view;
}

TEST(GtkBrowserDownloads, BytesGrowWhileTheTargetWaitsThenOneNotice) {
  const std::string body(96 * 1024, 'x');
  TestHttpServer server([&](const TestRequest&) {
    TestResponse r{200, {{"Content-Type", "application/octet-stream"}}, body, {}, {}};
    r.trickle_bytes = 8 * 1024;
    r.trickle_every = 150ms;
    return r;
  });
  Rig rig;
  platform::WebView* view = tab(rig);
  view->download(server.url("/slow.bin"));
  ASSERT_TRUE(run_until([&] { return !rig.record.downloads.copy().empty(); }));
  const fs::path target = rig.entry().path;
  EXPECT_EQ(target, *rig.user_folders.download / "slow.bin");
  std::set<std::uint64_t> seen;
  bool target_empty_while_growing = false;
  run_until([&] {
    const browser::Download d = rig.entry();
    if (d.state != "progress") return true;
    if (d.bytes > 0 && d.bytes < body.size()) {
      seen.insert(d.bytes);
      std::error_code ec;
      if (fs::file_size(target, ec) == 0 && !ec) target_empty_while_growing = true;
    }
    return false;
  });
  rig.wait_end();
  EXPECT_GE(seen.size(), 2u);
  EXPECT_TRUE(target_empty_while_growing);
  EXPECT_EQ(rig.entry().state, "done");
  EXPECT_EQ(rig.entry().bytes, body.size());
  EXPECT_EQ(fs::file_size(target), body.size());
  auto shown = rig.notifications.notices();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Download complete");
  EXPECT_EQ(shown[0].body, "slow.bin saved to Downloads");
  platform().windows.window("browser-1")->destroy();
}

TEST(GtkBrowserDownloads, ACutShortBodyFailsQuietly) {
  TestHttpServer server([](const TestRequest&) {
    TestResponse r{200,
                   {{"Content-Type", "application/octet-stream"}},
                   std::string(50'000, 'y'),
                   {},
                   std::size_t{20'000}};
    return r;
  });
  Rig rig;
  tab(rig)->download(server.url("/cut.bin"));
  rig.wait_end();
  EXPECT_EQ(rig.entry().state, "failed");
  EXPECT_TRUE(rig.notifications.notices().empty());
  platform().windows.window("browser-1")->destroy();
}

TEST(GtkBrowserDownloads, TheSameFileTwiceGetsANumberedName) {
  TestHttpServer server([](const TestRequest&) {
    return TestResponse{200, {{"Content-Type", "application/octet-stream"}}, "same", {}, {}};
  });
  Rig rig;
  platform::WebView* view = tab(rig);
  for (int i = 0; i < 2; ++i) {
    view->download(server.url("/same.txt"));
    ASSERT_TRUE(run_until([&] {
      const auto list = rig.record.downloads.copy();
      return list.size() == static_cast<std::size_t>(i + 1) && list.front().state != "progress";
    }));
  }
  const auto list = rig.record.downloads.copy();
  EXPECT_EQ(list[0].name, "same (1).txt");
  EXPECT_EQ(list[1].name, "same.txt");
  EXPECT_EQ(list[0].state, "done");
  EXPECT_EQ(qm::testing::read_file(list[0].path), "same");
  platform().windows.window("browser-1")->destroy();
}

}  // namespace
}  // namespace qm::platform::gtk::testing
