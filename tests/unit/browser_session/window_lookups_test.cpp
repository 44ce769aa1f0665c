/*
 * Asks the browser model questions that change nothing: which window is the latest or newest,
 * which tab is next, where a tab stands, whether it may close, and what a tab's JSON summary says.
 * Two helpers that need no model, for addresses and for picked files, are checked beside them.
 * Window records are put straight into the locked map, so no native window or page is involved.
 * Missing windows and tabs are part of nearly every table, since the lookups answer them with an
 * empty result or false.
 */
#include <gtest/gtest.h>

#include "../browser/browser_fixture.h"
#include "browser/model/browser.h"
#include "browser/windows/chrome_op_helpers.h"
#include "browser/windows/window_pickers.h"
#include "browser/windows/window_tab_info.h"
#include "browser/windows/window_tabs.h"

namespace qm::browser {
namespace {

using testing::BrowserFixture;
using testing::window_with;

// Label and number are given apart so that a case can set them at odds, as with browser-a and
// browser-b, which share number 4.
struct WindowSpec {
  std::string label;
  std::uint32_t n;
  bool is_private;
};

TEST(WindowPickers, Table) {
  using Opt = std::optional<std::string>;
  // The "latest" lookups go by label and the "newest" ones by number. With browser-9 and
  // browser-10 the latest is browser-9, as the character 9 sorts after 1, while the newest is
  // browser-10, as 10 is greater than 9. An empty optional means that no window qualifies.
  struct Case {
    std::string name;
    std::vector<WindowSpec> windows;
    Opt latest, latest_plain, newest_plain, newest_private;
  } cases[] = {
      {"no windows", {}, {}, {}, {}, {}},
      {"labels compare as bytes, numbers as numbers",
       {{"browser-9", 9, false}, {"browser-10", 10, false}},
       "browser-9",
       "browser-9",
       "browser-10",
       {}},
      {"private windows only count for their kind",
       {{"browser-3", 3, false}, {"browser-7", 7, true}, {"browser-5", 5, true}},
       "browser-7",
       "browser-3",
       "browser-3",
       "browser-7"},
      {"equal numbers: the one met later wins",
       {{"browser-a", 4, false}, {"browser-b", 4, false}},
       "browser-b",
       "browser-b",
       "browser-b",
       {}},
      {"only private", {{"browser-2", 2, true}}, "browser-2", {}, {}, "browser-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrowserFixture f;
    Browser b(f.env());
    for (const WindowSpec& w : c.windows) {
      BrowserWindow record = window_with(w.n, {});
      record.is_private = w.is_private;
      b.windows.lock()->emplace(w.label, record);
    }
    EXPECT_EQ(latest_window_label(b), c.latest);
    EXPECT_EQ(latest_plain_window_label(b), c.latest_plain);
    EXPECT_EQ(newest_plain_window(b), c.newest_plain);
    // Asking for the plain kind has to agree with the lookup made for plain windows, so both are
    // held to the same column.
    EXPECT_EQ(newest_window_of_kind(b, false), c.newest_plain);
    EXPECT_EQ(newest_window_of_kind(b, true), c.newest_private);
  }
}

TEST(WindowTabs, NeighbourTab) {
  using Opt = std::optional<std::string>;
  // Stepping wraps at both ends: after btab-1-4 comes btab-1-2, and before btab-1-2 comes
  // btab-1-4. A lone tab is its own neighbour. No active tab, an active id that is not in the
  // strip, or a command other than the two steps gives no answer.
  struct Case {
    std::size_t tabs;
    Opt active;
    std::string command;
    Opt want;
  } cases[] = {
      {3, "btab-1-2", "next_tab", "btab-1-3"},
      {3, "btab-1-4", "next_tab", "btab-1-2"},
      {3, "btab-1-2", "prev_tab", "btab-1-4"},
      {3, "btab-1-3", "prev_tab", "btab-1-2"},
      {1, "btab-1-2", "next_tab", "btab-1-2"},
      {1, "btab-1-2", "prev_tab", "btab-1-2"},
      {3, {}, "next_tab", {}},
      {3, "btab-1-9", "next_tab", {}},
      {3, "btab-1-2", "close_tab", {}},
  };
  for (const Case& c : cases) {
    // Tab numbers follow on from the window's number, so three tabs of window 1 are btab-1-2,
    // btab-1-3 and btab-1-4.
    BrowserWindow w = window_with(1, std::vector<std::string>(c.tabs, "https://a.test/"));
    w.active = c.active;
    EXPECT_EQ(neighbour_tab(w, c.command), c.want) << c.active.value_or("-") << " " << c.command;
  }
}

TEST(WindowTabs, PositionsOthersAndLastTab) {
  BrowserFixture f;
  Browser b(f.env());
  BrowserWindow w =
      window_with(1, {"https://a.test/", "https://b.test/", "https://c.test/", "https://d.test/"});
  w.tabs[0].pinned = true;
  // The strip now reads btab-1-2 (pinned), btab-1-3, btab-1-4, btab-1-3.
  w.tabs[3].id = w.tabs[1].id;  // a repeated id: the first one counts
  b.windows.lock()->emplace("browser-1", w);
  b.windows.lock()->emplace("browser-7", window_with(7, {"https://only.test/"}));

  EXPECT_EQ(position_of_str(w.tabs, "btab-1-3"), 1u);
  EXPECT_EQ(position_of_str(w.tabs, "btab-1-4"), 2u);
  EXPECT_EQ(position_of_str(w.tabs, "btab-1-9"), std::nullopt);

  // The pinned tab and the named one are left out, and a repeated id is listed as often as it
  // occurs. In the next check the named tab is the pinned one, so the other three all remain.
  EXPECT_EQ(other_unpinned_tab_ids(b, "browser-1", "btab-1-4"),
            (std::vector<std::string>{"btab-1-3", "btab-1-3"}));
  EXPECT_EQ(other_unpinned_tab_ids(b, "browser-1", "btab-1-2"),
            (std::vector<std::string>{"btab-1-3", "btab-1-4", "btab-1-3"}));
  EXPECT_TRUE(other_unpinned_tab_ids(b, "browser-2", "btab-2-3").empty());

  // btab-1-2 may close although it is pinned, because its window has other tabs. btab-7-8 is the
  // only tab of its window. The last three name an unknown tab, a tab of an unknown window, and a
  // window instead of a tab; all are refused.
  struct Case {
    std::string tab;
    bool want;
  } cases[] = {{"btab-1-2", true},
               {"btab-7-8", false},
               {"btab-1-9", false},
               {"btab-3-4", false},
               {"browser-1", false}};
  for (const Case& c : cases) EXPECT_EQ(closable_unless_last(b, c.tab), c.want) << c.tab;
}

TEST(ChromeOpHelpers, HttpUrlsAndPdfExtensions) {
  using Opt = std::optional<std::string>;
  const std::pair<Opt, Opt> urls[] = {
      {"https://a.test/", "https://a.test/"},
      {"http://a.test/", "http://a.test/"},
      {"HTTPS://a.test/", {}},
      {"ftp://a.test/", {}},
      {"https:/a.test/", {}},
      {"", {}},
      {{}, {}},
  };
  for (const auto& [in, want] : urls) EXPECT_EQ(http_url_only(in), want) << in.value_or("-");

  // The extension comes without its dot and in any case. A missing extension stays empty instead
  // of turning into false, so callers can tell "unknown" from "not a PDF".
  const std::pair<std::optional<std::string_view>, std::optional<bool>> extensions[] = {
      {"pdf", true},   {"PDF", true}, {"pDf", true}, {"pdfx", false},
      {".pdf", false}, {"", false},   {{}, {}},
  };
  for (const auto& [in, want] : extensions) {
    EXPECT_EQ(is_pdf_extension(in), want) << in.value_or("-");
  }
}

TEST(ChromeOpHelpers, PickedFilePaths) {
  using K = PickedEntry::Kind;
  // Plain paths pass through untouched, even relative ones. A file URL is decoded, so c%20d.pdf
  // becomes "c d.pdf", and its host must be empty or localhost. Entries that give no local path,
  // such as one with an encoded zero byte, are dropped singly while the rest keep their order.
  const std::vector<PickedEntry> picked = {
      {K::path, "/home/u/a b.txt"},           {K::url, "file:///home/u/c%20d.pdf"},
      {K::url, "file://localhost/srv/e.txt"}, {K::url, "file://otherhost/srv/f.txt"},
      {K::url, "https://a.test/g.txt"},       {K::url, "not a url"},
      {K::url, "file:///bad%00name"},         {K::path, "relative/kept.txt"},
  };
  EXPECT_EQ(picked_file_paths(picked),
            (std::vector<std::string>{"/home/u/a b.txt", "/home/u/c d.pdf", "/srv/e.txt",
                                      "relative/kept.txt"}));
}

TEST(WindowTabs, TabInfo) {
  BrowserFixture f;
  Browser b(f.env());
  BrowserWindow w = window_with(1, {"https://a.test/", "https://b.test/"});
  w.tabs[1].title = "B \"quoted\"";
  w.tabs[1].ads = 2;
  w.tabs[1].trackers = 3;
  w.tabs[1].loading = false;
  w.is_private = true;
  b.windows.lock()->emplace("browser-1", w);
  // The whole text is compared, so the order of the keys and the escaping of quotes count. The
  // private flag comes from the window's record, the other values from the tab's.
  EXPECT_EQ(tab_info(b, "btab-1-3"),
            R"({"ads":2,"loading":false,"private":true,"title":"B \"quoted\"","trackers":3,)"
            R"("url":"https://b.test/"})");
  // An unknown tab, an unknown window, a window's label and a tab label cut short all give no
  // summary.
  for (const char* label : {"btab-1-9", "btab-2-3", "browser-1", "btab-1"}) {
    EXPECT_EQ(tab_info(b, label), std::nullopt) << label;
  }
}

}  // namespace
}  // namespace qm::browser
