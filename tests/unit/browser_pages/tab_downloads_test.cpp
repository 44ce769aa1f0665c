/*
 * Follows downloads that start in browser tabs, from the request for a target path through
 * progress to the saved list and the notice. Tests play the engine by calling `started`,
 * `progress` and `done` with an engine id, then look at the browser's list, the files on disk and
 * the scripts sent to tabs. Time moves only when a test advances the fake loop, so progress
 * appears at exact steps. `TabDownloads` keeps references to the browser, app and notices held by
 * the fixture.
 */
#include "browser/downloads/tab_downloads.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "browser/downloads/download_list.h"
#include "browser/storage/record_json.h"
#include "config/app_context.h"
#include "pages_fixture.h"
#include "platform/fake/fake_facilities.h"
#include "services/notices/notices.h"
#include "util/worker_pool.h"

namespace qm::browser::testing {
namespace {

namespace fs = std::filesystem;
using platform::DownloadDone;
using platform::DownloadProgress;
using platform::DownloadStart;

// Tab downloads over the fake platform: a Downloads folder of its own, a normal window
// browser-1 (with a downloads page in btab-1-3) and a private window browser-5.
class TabDownloadsTest : public ::testing::Test {
 protected:
  // The members, `downloads` among them, are already built when this body runs, so the folder set
  // here must be looked up when a download starts.
  TabDownloadsTest() {
    platform.user_folders.download = pages.files.dir.path() / "Downloads";
    auto windows = pages.browser->windows.lock();
    // `emplace` does not replace an existing key, and `PagesFixture` has already added a
    // "browser-1".
    windows->clear();
    // Tabs are numbered on from their window: window 1 gets btab-1-2 and btab-1-3, window 5 gets
    // btab-5-6.
    windows->emplace("browser-1", window_with(1, {"https://site.test/",
                                                  "qmapp://localhost/browser/downloads.html"}));
    BrowserWindow secret = window_with(5, {"https://site.test/"});
    secret.is_private = true;
    windows->emplace("browser-5", secret);
  }

  // Needs the downloads folder to be set, so it can't be used once a test has reset it.
  fs::path in_downloads(const std::string& name) const {
    return *platform.user_folders.download / name;
  }
  std::vector<Download> list() { return pages.browser->downloads.copy(); }
  // A download a person asked for; its target ("" when refused).
  std::string start(const std::string& tab, DownloadStart s) {
    // Marks the request as a person's own, which exempts it from the limit per page load. The
    // refusal test calls `started` directly for this reason.
    s.user_gesture = true;
    return downloads.started(tab, s).value_or("");
  }
  // The total since the fixture was made; it is never reset, so tests compare running counts.
  std::size_t refreshes() const { return evals.size(); }
  std::vector<platform::fake::FakeNotice> notices() {
    // Notices arrive through the window loop, so its waiting work has to run before they can be
    // read.
    platform.window_side.loop.run_pending();
    return platform.notifications.notices();
  }

  PagesFixture pages;
  platform::fake::Facilities platform;
  config::AppContext context = config::build_context(config::builtin_assets());
  core::App app{platform.platform, context, util::WorkerPool::global()};
  services::Notices notice_budget;
  // Declared before `downloads`, whose callback writes to it.
  std::vector<std::pair<std::string, std::string>> evals;
  TabDownloads downloads{*pages.browser, app, notice_budget,
                         [this](const std::string& tab, const std::string& script) {
                           evals.emplace_back(tab, script);
                         }};
};

TEST_F(TabDownloadsTest, ADownloadFromRequestToNotice) {
  const std::string target = start("btab-1-2", {7, "https://site.test/r.pdf", "r.pdf"});
  EXPECT_EQ(target, in_downloads("r.pdf").string());
  EXPECT_TRUE(fs::exists(target));  // the name is taken at once
  ASSERT_EQ(list().size(), 1u);
  Download entry = list().front();
  // The id is the start time written as text.
  EXPECT_EQ(entry.id, std::to_string(kNow));
  EXPECT_EQ(entry.url, "https://site.test/r.pdf");
  EXPECT_EQ(entry.name, "r.pdf");
  EXPECT_EQ(entry.started, static_cast<std::int64_t>(kNow));
  EXPECT_EQ(entry.state, "progress");
  EXPECT_EQ(entry.bytes, 0u);
  EXPECT_EQ(entry.total, 0u);
  EXPECT_FALSE(entry.is_private);
  // Only the tab that shows the downloads page is refreshed, not the one that started the
  // download.
  EXPECT_EQ(
      evals,
      (std::vector<std::pair<std::string, std::string>>{{"btab-1-3", kDownloadsPageRefresh}}));
  EXPECT_FALSE(fs::exists(pages.files.file("downloads.json")));  // not saved yet

  // The engine's count shows every 500 ms, while the target file itself is still empty.
  downloads.progress({7, 300, 1000});
  EXPECT_EQ(list().front().bytes, 0u);
  platform.window_side.loop.advance(kDownloadProgressMs);
  EXPECT_EQ(list().front().bytes, 300u);
  EXPECT_EQ(refreshes(), 2u);
  downloads.progress({7, 800, 1000});
  platform.window_side.loop.advance(kDownloadProgressMs);
  EXPECT_EQ(list().front().bytes, 800u);
  EXPECT_EQ(refreshes(), 3u);

  // The last count shown was 800. The end must bring it to the full 1000 without waiting for
  // another tick.
  std::ofstream(target) << std::string(1000, 'x');
  downloads.done({7, "https://site.test/r.pdf", target, true});
  entry = list().front();
  EXPECT_EQ(entry.state, "done");
  EXPECT_EQ(entry.bytes, 1000u);
  EXPECT_EQ(refreshes(), 4u);
  // With no download left running, the timer must stop.
  EXPECT_EQ(platform.window_side.loop.timer_count(), 0u);
  auto saved = read_downloads(pages.files.text("downloads.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->front().state, "done");
  auto shown = notices();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Download complete");
  EXPECT_EQ(shown[0].body, "r.pdf saved to Downloads");
  EXPECT_FALSE(shown[0].clickable);
}

TEST_F(TabDownloadsTest, AFailureIsQuiet) {
  const std::string target = start("btab-1-2", {1, "https://site.test/cut", "cut.bin"});
  // Still waiting for a tick when the download fails. The count must not turn up later, so bytes
  // stay 0 even after five intervals.
  downloads.progress({1, 10, 100});
  downloads.done({1, "https://site.test/cut", target, false});
  EXPECT_EQ(list().front().state, "failed");
  EXPECT_TRUE(notices().empty());
  EXPECT_EQ(platform.window_side.loop.timer_count(), 0u);
  platform.window_side.loop.advance(5 * kDownloadProgressMs);
  EXPECT_EQ(list().front().bytes, 0u);
}

TEST_F(TabDownloadsTest, NamesNeverCollide) {
  struct Case {
    std::string suggested;
    std::vector<std::string> names;  // of three downloads in a row
  };
  // Each file is created as its download starts, so the next one finds the name taken and gets a
  // number before the extension. Only the last part of a suggested path is used, which keeps
  // "../../etc/passwd" inside the folder, and an empty suggestion becomes "download".
  const Case cases[] = {
      {"same.txt", {"same.txt", "same (1).txt", "same (2).txt"}},
      {"", {"download", "download (1)", "download (2)"}},
      {"../../etc/passwd", {"passwd", "passwd (1)", "passwd (2)"}},
  };
  // Counts on across the rows, because none of these downloads ends and their engine ids must
  // differ.
  std::uint64_t engine_id = 0;
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      const std::string target =
          start("btab-1-2", {++engine_id, "https://site.test/f", c.suggested});
      EXPECT_EQ(target, in_downloads(c.names[i]).string()) << c.suggested;
      EXPECT_EQ(list().front().name, c.names[i]) << c.suggested;
    }
  }
  // Every entry has its own id, even within one millisecond; the newest comes first.
  const auto all = list();
  // Nine downloads start at the same fake time, so the ids run from `kNow` to `kNow` + 8, the
  // newest having the highest.
  EXPECT_EQ(all.front().id, std::to_string(kNow + all.size() - 1));
  EXPECT_EQ(all.back().id, std::to_string(kNow));
}

TEST_F(TabDownloadsTest, WithoutADownloadsFolderTheTemporaryFolderServes) {
  // With no folder from the platform and a HOME that is not an absolute path, only the temporary
  // folder is left. HOME belongs to the whole process, so it is put back right after the call.
  platform.user_folders.download.reset();
  const char* home = std::getenv("HOME");
  const std::string saved_home = home ? home : "";
  ::setenv("HOME", "not-absolute", 1);
  const std::string target = start("btab-1-2", {1, "https://site.test/t", "t.txt"});
  ::setenv("HOME", saved_home.c_str(), 1);
  EXPECT_EQ(fs::path(target).parent_path(), fs::temp_directory_path());
  // This file lies outside the fixture's own folder.
  fs::remove(target);
}

TEST_F(TabDownloadsTest, EndsFindTheirEntry) {
  struct Case {
    const char* name;
    DownloadDone end;
    std::vector<std::string> states;  // newest first
  };
  // The engine id decides first. If it is unknown, the path or the address identifies the entry;
  // as both entries share one address, the newer is taken, while the older one's path picks the
  // older. An end that matches nothing changes neither.
  const Case cases[] = {
      {"by engine id", {1, "https://site.test/same", "", true}, {"progress", "done"}},
      {"unknown id, no path: the newer",
       {99, "https://site.test/same", "", true},
       {"done", "progress"}},
      {"unknown id, by path", {99, "https://other.test/", "@older", false}, {"progress", "failed"}},
      {"no match", {99, "https://other.test/", "/nowhere", true}, {"progress", "progress"}},
  };
  for (const Case& c : cases) {
    pages.browser->downloads.lock()->clear();
    const std::string older = start("btab-1-2", {1, "https://site.test/same", "s"});
    start("btab-1-2", {2, "https://site.test/same", "s"});
    DownloadDone end = c.end;
    // The real path is known only once the download has started, so the table holds a marker for
    // it.
    if (end.path == "@older") end.path = older;
    downloads.done(end);
    std::vector<std::string> states;
    for (const Download& d : list()) states.push_back(d.state);
    EXPECT_EQ(states, c.states) << c.name;
    // Ends whatever the row left running, so that the next one can use engine ids 1 and 2 again.
    downloads.done({2, "", "", false});
    downloads.done({1, "", "", false});
  }
}

TEST_F(TabDownloadsTest, PrivateEntriesStayOutOfTheFile) {
  start("btab-5-6", {1, "https://site.test/p", "p.txt"});
  start("btab-1-2", {2, "https://site.test/n", "n.txt"});
  // The newest comes first, so the private download, started earlier, is at index 1. It is private
  // because its tab belongs to browser-5.
  EXPECT_TRUE(list()[1].is_private);
  // Any end writes the file, even a private one. The normal download is saved though still in
  // progress, and the private one is left out.
  downloads.done({1, "https://site.test/p", "", true});
  auto saved = read_downloads(pages.files.text("downloads.json"));
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->size(), 1u);
  EXPECT_EQ(saved->front().name, "n.txt");
  // The notice for a private download leaves out the file's name, which a normal one shows.
  EXPECT_EQ(notices().at(0).body, "File saved to Downloads");
}

// A page's own script gets a few downloads per page load, however many it starts; one entry
// says that the rest were refused. What a person asks for always goes.
TEST_F(TabDownloadsTest, DownloadsWithoutAGestureAreLimitedPerPageLoad) {
  std::uint64_t id = 0;
  // Requests without a gesture, counted against the page load given.
  auto unasked = [&](std::uint64_t page_load) {
    return downloads.started("btab-1-2", {++id, "https://site.test/r", "r.pdf", false, page_load});
  };
  for (int i = 0; i < kDownloadsWithoutGesture; ++i) EXPECT_TRUE(unasked(1)) << i;
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(unasked(1)) << i;
  EXPECT_FALSE(start("btab-1-2", {++id, "https://site.test/r", "r.pdf"}).empty());
  auto all = list();
  // The allowed ones, one entry for all 20 refusals, and the person's own download.
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kDownloadsWithoutGesture + 2));
  EXPECT_EQ(all[0].state, "progress");  // the person's
  EXPECT_EQ(all[1].state, "failed");
  EXPECT_EQ(all[1].note, kDownloadBlocked);
  EXPECT_EQ(all[1].path, "");
  EXPECT_EQ(all[1].name, "r.pdf");
  EXPECT_TRUE(downloads_list(*pages.browser).find("\"note\":\"downloadBlocked\"") !=
              std::string::npos);
  // Files were made for the downloads that went ahead only.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(*platform.user_folders.download))
    ++files;
  // The blocked entry has no path and no file, so there is one file fewer than there are entries.
  EXPECT_EQ(files, static_cast<std::size_t>(kDownloadsWithoutGesture + 1));
  // The next page load starts afresh.
  EXPECT_TRUE(unasked(2));
}

TEST_F(TabDownloadsTest, AttachedViewsGoAhead) {
  platform::WebViewOptions options;
  options.label = "btab-1-2";
  platform::fake::WebView view(platform.window_side.loop, platform.window_side.web, "browser-1",
                               options);
  // From here the view reports its downloads by itself; the test makes no call to `started` or
  // `done`.
  downloads.attach(view, "btab-1-2");
  auto path = view.simulate_download(3, "https://site.test/a.zip", "a.zip", true);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, in_downloads("a.zip").string());
  EXPECT_EQ(list().front().state, "done");
}

}  // namespace
}  // namespace qm::browser::testing
