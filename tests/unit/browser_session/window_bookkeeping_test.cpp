/*
 * Removes one window from a browser model by its label and checks what follows in the other state:
 * the download list, the reopen list, the pushes to the remaining windows, the flag for the saved
 * session and the history file. The cases fill the model's locked fields by hand, call the
 * function under test once, then read the fields back. No native window is made. A separate check
 * counts history entries.
 */
#include "browser/windows/window_bookkeeping.h"

#include <gtest/gtest.h>

#include "../browser/browser_fixture.h"
#include "browser/model/browser.h"

namespace qm::browser {
namespace {

using testing::BrowserFixture;
using testing::window_with;

Download download(std::string id, bool is_private, std::string state = "progress") {
  Download d;
  d.id = std::move(id);
  d.state = std::move(state);
  d.is_private = is_private;
  return d;
}

std::vector<std::string> ids(const std::vector<Download>& list) {
  std::vector<std::string> out;
  for (const Download& d : list) out.push_back(d.id);
  return out;
}

// Two private windows and one ordinary one, each with a download; the reopen list has an entry
// of every window.
TEST(WindowDestroyed, Table) {
  // The first two cases name an open window, the rest a label with no record. A label has to match
  // whole: "browser-" is a prefix of three records and "btab-4-5" carries window 4's number, yet
  // neither removes anything. Removing browser-4 shortens the download list, so the two windows
  // left get one push each; removing browser-1 changes no download and pushes nothing.
  struct Case {
    std::string label;
    bool removed;
    std::vector<std::string> windows_left;
    std::vector<std::string> downloads_left;
    std::vector<std::string> pushes;
    bool session_dirty;  // only a plain window is in the saved session
  } cases[] = {
      {"browser-4", true, {"browser-1", "browser-7"}, {"plain"}, {"browser-1", "browser-7"}, false},
      {"browser-1",
       true,
       {"browser-4", "browser-7"},
       {"private-4", "plain", "private-7"},
       {},
       true},
      {"browser-9",
       false,
       {"browser-1", "browser-4", "browser-7"},
       {"private-4", "plain", "private-7"},
       {},
       false},
      {"browser-",
       false,
       {"browser-1", "browser-4", "browser-7"},
       {"private-4", "plain", "private-7"},
       {},
       false},
      {"btab-4-5",
       false,
       {"browser-1", "browser-4", "browser-7"},
       {"private-4", "plain", "private-7"},
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case needs its own fixture, because the call changes the model and the recorded pushes
    // would otherwise add up from case to case.
    BrowserFixture f;
    Browser b(f.env());
    for (auto [label, n, is_private] :
         {std::tuple{"browser-1", 1u, false}, std::tuple{"browser-4", 4u, true},
          std::tuple{"browser-7", 7u, true}}) {
      BrowserWindow w = window_with(n, {"https://a.test/"});
      w.is_private = is_private;
      b.windows.lock()->emplace(label, w);
      b.closed_tabs.lock()->push_back({label, "https://closed.test/", 0});
    }
    *b.downloads.lock() = {download("private-4", true), download("plain", false),
                           download("private-7", true, "done")};

    EXPECT_EQ(forget_browser_window(b, c.label), c.removed);
    std::vector<std::string> left;
    for (const auto& [label, w] : *b.windows.lock()) left.push_back(label);
    EXPECT_EQ(left, c.windows_left);
    EXPECT_EQ(ids(b.downloads.copy()), c.downloads_left);
    EXPECT_EQ(b.closed_tabs.lock()->size(), 3u);  // the reopen list keeps its entries
    EXPECT_EQ(f.calls->pushes, c.pushes);
    EXPECT_EQ(b.session_dirty, c.session_dirty);
  }
}

// The history is written whether or not a record went.
TEST(WindowDestroyed, SavesTheHistory) {
  // browser-1 has a record and browser-2 has none, so the second round takes the path where
  // nothing is removed and still expects the file.
  for (const char* label : {"browser-1", "browser-2"}) {
    SCOPED_TRACE(label);
    BrowserFixture f;
    BrowserEnv env = f.env();
    f.host.key = [] { return std::optional(util::AesKey{}); };
    Browser b(env);
    // The entry is put in by hand, so the flag is set by hand too, to stand for a history already
    // read from disk.
    b.history_loaded = true;
    b.history.lock()->push_back({"https://a.test/", "A", 1, 1});
    b.windows.lock()->emplace("browser-1", window_with(1, {"https://a.test/"}));
    forget_browser_window(b, label);
    EXPECT_TRUE(std::filesystem::exists(f.file("history.bin")));
  }
}

TEST(History, Count) {
  BrowserFixture f;
  Browser b(f.env());
  EXPECT_EQ(history_count(b), 0u);
  b.history.lock()->push_back({"https://a.test/", "A", 1, 1});
  // The same address is entered twice, differing in one number, and counts as two: entries are
  // counted, not distinct addresses.
  b.history.lock()->push_back({"https://a.test/", "A", 2, 1});
  EXPECT_EQ(history_count(b), 2u);
}

}  // namespace
}  // namespace qm::browser
