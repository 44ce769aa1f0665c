/*
 * Checks how open windows become the text of the session file and when that file is written.
 * session_file_text picks the windows and tabs worth saving and returns their JSON, or no value
 * when no window qualifies. save_session writes that result for a browser, and one test passes the
 * text on to session_restore_plan to see that saving and restoring agree on the limits.
 */
#include "browser/storage/session_file.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../browser/browser_fixture.h"
#include "browser/model/browser.h"
#include "browser/pages/internal_pages.h"
#include "browser/session/session_restore.h"

namespace qm::browser {
namespace {

using testing::BrowserFixture;
using testing::kNow;
using testing::window_with;

// The two questions asked about an address: whether it is a search for local input, here always
// answered no, and whether it is an internal page. The sample windows hold no searches, so
// save_session can be compared with text made from these answers.
const SessionUrlTests kNoLocalSearch{
    [](const std::string&) { return false; },
    [](const util::Url& url) { return internal_page_of_url(url).has_value(); }};

// Five windows, each for one rule. Private window 3 and window 8, which has no tabs, are left out.
// Window 9 has only a file address, so it is written with an empty tab list. Windows 2 and 5 are
// written with tabs.
std::map<std::string, BrowserWindow> golden_windows() {
  std::map<std::string, BrowserWindow> windows;
  BrowserWindow five =
      window_with(5, {"https://a.test/", "file:///home/u/x.txt", "https://b.test/"});
  five.tabs[0].pinned = true;
  // The active tab is at place 2, but the file address before it is not written, so the saved
  // active place must be 1.
  five.active = five.tabs[2].id;
  windows.emplace("browser-5", five);
  windows.emplace("browser-2", window_with(2, {internal_page_address("newtab")}));
  BrowserWindow hidden = window_with(3, {"https://secret.test/"});
  hidden.is_private = true;
  windows.emplace("browser-3", hidden);
  windows.emplace("browser-8", window_with(8, {}));
  windows.emplace("browser-9", window_with(9, {"file:///home/u/y.txt"}));
  return windows;
}

// Besides the selection this fixes the layout: two spaces of indent, members in alphabetical
// order, windows ordered by n, and no line break at the end.
TEST(SessionFile, Golden) {
  EXPECT_EQ(session_file_text(golden_windows(), kNow, kNoLocalSearch),
            "{\n"
            "  \"saved\": 1700000000000,\n"
            "  \"windows\": [\n"
            "    {\n"
            "      \"active\": 0,\n"
            "      \"n\": 2,\n"
            "      \"tabs\": [\n"
            "        {\n"
            "          \"pinned\": false,\n"
            "          \"url\": \"" +
                internal_page_address("newtab") +
                "\"\n"
                "        }\n"
                "      ]\n"
                "    },\n"
                "    {\n"
                "      \"active\": 1,\n"
                "      \"n\": 5,\n"
                "      \"tabs\": [\n"
                "        {\n"
                "          \"pinned\": true,\n"
                "          \"url\": \"https://a.test/\"\n"
                "        },\n"
                "        {\n"
                "          \"pinned\": false,\n"
                "          \"url\": \"https://b.test/\"\n"
                "        }\n"
                "      ]\n"
                "    },\n"
                "    {\n"
                "      \"active\": 0,\n"
                "      \"n\": 9,\n"
                "      \"tabs\": []\n"
                "    }\n"
                "  ]\n"
                "}");
}

// The result is no value rather than a text with an empty list. This lets the caller tell "write
// nothing" from a session worth storing.
TEST(SessionFile, NothingToWrite) {
  std::map<std::string, BrowserWindow> windows;
  EXPECT_EQ(session_file_text(windows, kNow, kNoLocalSearch), std::nullopt);
  BrowserWindow hidden = window_with(3, {"https://secret.test/"});
  hidden.is_private = true;
  windows.emplace("browser-3", hidden);
  windows.emplace("browser-4", window_with(4, {}));
  EXPECT_EQ(session_file_text(windows, kNow, kNoLocalSearch), std::nullopt);
}

// Beyond what a restore reopens, nothing is written; and what is written restores the same.
TEST(SessionFile, WritesNoMoreThanARestoreReopens) {
  // With browser-1 added below there are eleven windows, and the eight lowest numbers are kept.
  // The map orders labels as text, with browser-100 before browser-20, so the windows have to be
  // sorted by number before the cut.
  std::map<std::string, BrowserWindow> windows;
  for (std::uint32_t n : {40u, 10u, 90u, 20u, 80u, 30u, 100u, 50u, 70u, 60u}) {
    windows.emplace("browser-" + std::to_string(n), window_with(n, {"https://a.test/"}));
  }
  // The blank pages are written but do not use up the limit of 80 restorable tabs: 30 blank ones
  // plus 80 others make the 110 expected below, ending at t.test/79.
  std::vector<std::string> urls(30, "about:blank");
  for (int i = 0; i < 100; ++i) urls.push_back("https://t.test/" + std::to_string(i));
  BrowserWindow big = window_with(1, urls);
  big.active = big.tabs.back().id;  // beyond the 80th restorable tab
  windows.emplace("browser-1", big);

  const auto text = session_file_text(windows, kNow, kNoLocalSearch);
  ASSERT_TRUE(text);
  const auto file = nlohmann::json::parse(*text);
  std::vector<int> numbers;
  for (const auto& w : file["windows"]) numbers.push_back(w["n"]);
  EXPECT_EQ(numbers, (std::vector<int>{1, 10, 20, 30, 40, 50, 60, 70}));
  EXPECT_EQ(file["windows"][0]["tabs"].size(), 110u);
  EXPECT_EQ(file["windows"][0]["tabs"].back()["url"], "https://t.test/79");
  // The active tab was cut off, so the saved place falls back to 0.
  EXPECT_EQ(file["windows"][0]["active"], 0);

  const auto plan = session_restore_plan(*text, kNoLocalSearch);
  ASSERT_EQ(plan.size(), 8u);
  // The 30 blank pages drop out on reading, which leaves the same 80 tabs the writer counted.
  EXPECT_EQ(plan[0].tabs.size(), 80u);
  EXPECT_EQ(plan[0].tabs.front().url, "https://t.test/0");
  EXPECT_EQ(plan[0].active, 0u);
}

TEST(SessionFile, SaveWritesOnlyWhenAWindowQualifies) {
  BrowserFixture f;
  Browser b(f.env());
  BrowserWindow hidden = window_with(3, {"https://secret.test/"});
  hidden.is_private = true;
  b.windows.lock()->emplace("browser-3", hidden);
  save_session(b);
  // A save with no qualifying window does not even create an empty file.
  EXPECT_FALSE(std::filesystem::exists(f.file("session.json")));

  *b.windows.lock() = golden_windows();
  save_session(b);
  // The texts match to the byte, time included, because the fixture's browser runs at the fixed
  // time kNow.
  EXPECT_EQ(f.text("session.json"), session_file_text(golden_windows(), kNow, kNoLocalSearch));

  // With only private windows left the last session stays as it was.
  *b.windows.lock() = {{"browser-3", hidden}};
  save_session(b);
  EXPECT_EQ(f.text("session.json"), session_file_text(golden_windows(), kNow, kNoLocalSearch));
}

}  // namespace
}  // namespace qm::browser
