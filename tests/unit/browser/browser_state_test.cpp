/*
 * Checks the shared browser record: how it is created, how labels are numbered and in which order
 * its locks may be taken. A BrowserStateHolder takes an environment and hands its callers one
 * Browser, already filled from disk, while the label and lock tests build a Browser directly. Work
 * from several threads meets in that record, so the tests start threads together, join them and
 * only then compare what each one saw.
 */
#include "browser/state/browser_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "browser/bookmarks/default_tree.h"
#include "browser/desktop_browser_runtime.h"
#include "browser/model/labels.h"
#include "browser_fixture.h"
#include "config/app_context.h"
#include "core/app.h"
#include "offline/api/offline_runtime.h"
#include "platform/fake/fake_facilities.h"
#include "util/worker_pool.h"

namespace qm::browser {
namespace {

using testing::BrowserFixture;

// Eight threads at once get the one record, read from a folder that is read once, and none of
// them sees it before its files are in.
TEST(BrowserState, EightCallersAtOnce) {
  BrowserFixture f;
  f.put("settings.json", R"({"language":"hi"})");
  f.put("bookmarks.json", R"([{"id":"x","title":"X"}])");
  BrowserEnv env = f.env();
  // Shared between the test and the callback, which moves into the holder with the environment,
  // and atomic because the callback may run on another thread.
  auto reads = std::make_shared<std::atomic<int>>(0);
  env.read_file = [reads](const std::filesystem::path& path) {
    ++*reads;
    // Slow enough that the other callers arrive while the first is still reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return util::read_file(path);
  };
  BrowserStateHolder holder(std::move(env));
  std::vector<std::shared_ptr<Browser>> seen(8);
  std::vector<std::string> languages(8);
  std::vector<std::size_t> roots(8);
  // Holds the threads back until all eight exist; otherwise the first could finish loading before
  // the last one starts.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      // Each thread writes only its own slot of the three vectors, which keep their size, so they
      // need no lock.
      seen[i] = holder.browser_state();
      // Read straight after the pointer arrives: a record handed out before its files were in
      // could show another language here.
      languages[i] = seen[i]->settings.lock()->language;
      roots[i] = seen[i]->bookmarks.lock()->size();
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i], seen[0]);
    EXPECT_EQ(languages[i], "hi");
    EXPECT_EQ(roots[i], 1u);
  }
  // settings, sites, bookmarks, downloads: one read each.
  EXPECT_EQ(*reads, 4);
  EXPECT_EQ(holder.browser_state(), seen[0]);
  // A later call gives the same record and reads nothing again.
  EXPECT_EQ(*reads, 4);
}

TEST(BrowserState, FreshRecord) {
  BrowserFixture f;
  BrowserStateHolder holder(f.env());
  auto b = holder.browser_state();
  EXPECT_EQ(b->settings.copy(), default_settings());
  EXPECT_EQ(b->bookmarks.copy(), default_bookmark_tree(testing::kServiceOrigin));
  EXPECT_TRUE(b->windows.lock()->empty());
  // The counter holds the last number given, so the first label gets 1.
  EXPECT_EQ(b->next_label, 0u);
  // History is not among the files read at the start, so history_loaded is still false.
  EXPECT_FALSE(b->history_dirty || b->session_dirty || b->session_restored || b->history_loaded);
}

TEST(BrowserState, OpenAtLoginIsTheBrowserSetting) {
  platform::fake::Facilities facilities;
  const config::AppContext context{.config = {}, .assets = config::builtin_assets()};
  util::WorkerPool pool;
  core::App app{facilities.platform, context, pool};
  for (const auto& [file, want] :
       {std::pair{"", false}, std::pair{R"({"open_at_login":true})", true},
        std::pair{R"({"open_at_login":1})", false}}) {
    // A new fixture and holder for each case, because a holder keeps the record it has loaded.
    BrowserFixture f;
    // The first case puts no file and so checks the default. In the last one, 1 is not a boolean,
    // so the setting stays false.
    if (*file) f.put("settings.json", file);
    BrowserStateHolder holder(f.env());
    offline::PlaceholderOfflineRuntime gate;
    NoBrowserOutside outside;
    NoTabEvents tab_events;
    NoMenuBars menus;
    DesktopBrowserRuntime runtime(app, holder, gate, outside, tab_events, menus);
    EXPECT_EQ(runtime.open_at_login(app), want) << file;
  }
}

TEST(BrowserState, Labels) {
  BrowserFixture f;
  Browser b(f.env());
  // Windows, tabs and popups draw from one counter. Window 1 is followed by tab 2, window 3, popup
  // 4 and tab 5, and a tab's label carries its window's number before its own.
  const std::uint32_t window = new_label_number(b);
  EXPECT_EQ(window_label(window), "browser-1");
  EXPECT_EQ(tab_label(window, new_label_number(b)), "btab-1-2");
  EXPECT_EQ(window_label(new_label_number(b)), "browser-3");
  EXPECT_EQ(popup_label(new_label_number(b)), "bpopup-4");
  EXPECT_EQ(tab_label(window, new_label_number(b)), "btab-1-5");

  // The field chrome is what chrome_label gives for the label, and window what window_label_of_tab
  // gives. Each number must be present and all digits, so "browser-1x" and "btab--3" give nothing,
  // while "btab-12-40" leads back to "browser-12".
  struct Case {
    std::string label;
    std::optional<std::string> chrome, window;
  } cases[] = {
      {"browser-12", "bchrome-12", std::nullopt}, {"browser-", std::nullopt, std::nullopt},
      {"browser-1x", std::nullopt, std::nullopt}, {"btab-12-40", std::nullopt, "browser-12"},
      {"btab-12", std::nullopt, std::nullopt},    {"btab--3", std::nullopt, std::nullopt},
      {"bpopup-4", std::nullopt, std::nullopt},   {"main", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chrome_label(c.label), c.chrome) << c.label;
    EXPECT_EQ(window_label_of_tab(c.label), c.window) << c.label;
  }
}

TEST(BrowserState, LabelsNeverRepeatAcrossThreads) {
  BrowserFixture f;
  Browser b(f.env());
  std::vector<std::vector<std::uint32_t>> taken(8);
  std::vector<std::thread> threads;
  // The outer vector has its full size before the threads start, so the references they hold stay
  // valid.
  for (auto& mine : taken) {
    threads.emplace_back([&b, &mine] {
      for (int i = 0; i < 1000; ++i) mine.push_back(new_label_number(b));
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::uint32_t> all;
  for (const auto& mine : taken) all.insert(mine.begin(), mine.end());
  // The set drops repeats, so 8 times 1000 numbers that are all different and run from 1 to 8000
  // leave no gap.
  EXPECT_EQ(all.size(), 8000u);
  EXPECT_EQ(*all.begin(), 1u);
  EXPECT_EQ(*all.rbegin(), 8000u);
}

// GoogleTest runs suites whose names end in DeathTest first, before the tests that start threads.
TEST(BrowserStateDeathTest, LockOrder) {
  BrowserFixture f;
  Browser b(f.env());
  {
    // The one nesting allowed.
    auto windows = b.windows.lock();
    b.downloads.lock()->clear();
    b.settings.lock()->language = "ne";
  }
  {
    // A file's lock comes before the lock of its member.
    std::lock_guard write(b.file_locks.sites);
    b.sites.lock()->clear();
  }
  // The statement runs in a child process that must die with "lock order" in its error output, so
  // the locks it holds do not touch this process. Here windows is asked for second, the reverse of
  // the nesting above.
  EXPECT_DEATH(
      {
        auto settings = b.settings.lock();
        b.windows.lock()->clear();
      },
      "lock order");
  // Two members may not be nested when neither of them is windows.
  EXPECT_DEATH(
      {
        auto bookmarks = b.bookmarks.lock();
        b.closed_tabs.lock()->clear();
      },
      "lock order");
  // A member first and a file lock second is refused: with both orders in use, two threads could
  // wait for each other forever.
  EXPECT_DEATH(
      {
        auto history = b.history.lock();
        std::lock_guard write(b.file_locks.history);
      },
      "lock order");
}

}  // namespace
}  // namespace qm::browser
