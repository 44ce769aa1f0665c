// Tab downloads on the real engine: the reserved target stays empty while the engine's count
// grows, the end makes the entry "done" with one notice, a body cut short ends "failed" without
// one, the same file twice gets a numbered name, a page's own script that downloads one name
// 1,100 times overwrites nothing and writes through no link, and a Downloads folder that is a
// link to nowhere is named where the file went instead.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>

#include "browser/downloads/tab_downloads.h"
#include "browser/model/browser.h"
#include "browser/record_env.h"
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
    posted_steps_run();  // the notice goes out from a step posted with the change
  }

  static inline int runs = 0;
  services::Notices notices;
  browser::NoRecordHost record_host;
  browser::Browser record{[this] {
    // The browser folder is where the list is saved.
    browser::BrowserEnv env = browser::record_env(record_host, dir.path() / "browser", "");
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

// The attack as a page does it: its load script clicks a download link 1,100 times, no person
// involved. Every "report" name up to "report (999).pdf" is taken, the person's own file first,
// the last one a link to a file outside Downloads.
TEST(GtkBrowserDownloads, APageDownloadingOneName1100TimesOverwritesNothing) {
  std::atomic<int> fetched{0};
  // One click after the other: the engine drops a download link's click while the one before is
  // still being decided.
  const std::string page =
      "<p>report</p><script>const a = document.createElement('a'); a.href = '/report.pdf'; "
      "a.download = 'report.pdf'; document.body.appendChild(a); let n = 0; "
      "(function next() { if (n++ < 1100) { a.click(); setTimeout(next, 25); } "
      "else document.title = 'clicked'; })();</script>";
  TestHttpServer server([&](const TestRequest& r) {
    if (r.path() != "/report.pdf") return html_page(page);
    ++fetched;
    return TestResponse{200,
                        {{"Content-Type", "application/pdf"},
                         {"Content-Disposition", "attachment; filename=report.pdf"}},
                        "from the page",
                        {},
                        {}};
  });
  Rig rig;
  const fs::path downloads = *rig.user_folders.download;
  fs::create_directories(downloads);
  std::ofstream(downloads / "report.pdf") << "the person's own report";
  for (int n = 1; n < 999; ++n)
    std::ofstream(downloads / ("report (" + std::to_string(n) + ").pdf"));
  const fs::path outside = rig.dir.path() / "outside.txt";
  std::ofstream(outside) << "outside Downloads";
  fs::create_symlink(outside, downloads / "report (999).pdf");

  platform::WebView* view = tab(rig);
  view->navigate(server.url("/"));
  auto entries = [&] { return rig.record.downloads.copy(); };
  auto count = [&](const char* state) {
    std::size_t n = 0;
    for (const auto& d : entries()) n += d.state == state;
    return n;
  };
  const bool settled =
      run_until([&] { return view->title() == "clicked"; }, 150s) && run_until([&] {
        return count("done") == browser::kDownloadsWithoutGesture && count("failed") == 1;
      });
  ASSERT_TRUE(settled) << entries().size() << " entries, " << fetched.load() << " fetched";
  // The engine has had every click from the page, which then named itself; the downloads they
  // started land from other processes in their own time.
  ASSERT_TRUE(round_trip(*view));
  pump(3s);
  const auto list = entries();
  EXPECT_EQ(list.size(), static_cast<std::size_t>(browser::kDownloadsWithoutGesture + 1));
  EXPECT_EQ(count("done"), static_cast<std::size_t>(browser::kDownloadsWithoutGesture));
  EXPECT_EQ(qm::testing::read_file(downloads / "report.pdf"), "the person's own report");
  EXPECT_EQ(qm::testing::read_file(outside), "outside Downloads");
  EXPECT_TRUE(fs::is_symlink(downloads / "report (999).pdf"));
  std::set<std::string> made;
  for (const auto& e : fs::directory_iterator(downloads)) {
    const std::string name = e.path().filename().string();
    if (name.size() == std::string("report (12345678).pdf").size()) {
      made.insert(name);
      EXPECT_EQ(qm::testing::read_file(e.path()), "from the page") << name;
    }
  }
  EXPECT_EQ(made.size(), static_cast<std::size_t>(browser::kDownloadsWithoutGesture));
  for (const auto& d : list) {
    if (d.state == "done") {
      EXPECT_TRUE(made.count(d.name)) << d.name;
    } else {
      EXPECT_EQ(d.note, browser::kDownloadBlocked) << d.state;
    }
  }
  // Most clicks reach the engine as downloads (it drops one while the one before is decided).
  ::testing::Test::RecordProperty("downloads_asked_for", fetched.load());
  EXPECT_GT(fetched.load(), browser::kDownloadsWithoutGesture + 1);
  platform().windows.window("browser-1")->destroy();
}

// ~/Downloads is a link to a folder that is gone (an unmounted disk): the file goes to the
// temporary folder and the notice says so.
TEST(GtkBrowserDownloads, ADanglingDownloadsFolderNamesWhereTheFileWent) {
  TestHttpServer server([](const TestRequest&) {
    return TestResponse{200, {{"Content-Type", "application/octet-stream"}}, "kept", {}, {}};
  });
  Rig rig;
  fs::create_directory_symlink(rig.dir.path() / "unmounted" / "Downloads",
                               *rig.user_folders.download);
  tab(rig)->download(server.url("/dangling.bin"));
  rig.wait_end();
  const browser::Download d = rig.entry();
  EXPECT_EQ(d.state, "done");
  EXPECT_EQ(fs::path(d.path).parent_path(), fs::temp_directory_path());
  EXPECT_EQ(qm::testing::read_file(d.path), "kept");
  auto shown = rig.notifications.notices();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].body, d.name + " saved to " + fs::temp_directory_path().string());
  fs::remove(d.path);
  platform().windows.window("browser-1")->destroy();
}

}  // namespace
}  // namespace qm::platform::gtk::testing
