/*
 * Checks how the browser's entry points route a request to open something, and what they do with
 * the addresses of a finished import. Calls on the gated links end up as text lines in the
 * fixture's `calls`, while tab calls go to the fake host's own list, so comparing both shows which
 * route was taken. A new fixture is built for each case, because these lists keep what earlier
 * calls left in them.
 */
#include "browser/commands/entry_points.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chrome_fixture.h"

namespace qm::browser::testing {
namespace {

using Lines = std::vector<std::string>;

TEST(OpenBrowserMain, PicksAPrivateWindowAUrlOrTheBrowser) {
  struct Case {
    std::optional<bool> is_private;
    std::optional<std::string> url;
    Lines links;
  };
  // A private request goes to the gated window opener with or without a URL, "-" marking a missing
  // one. An absent flag gives the same result as false.
  const Case cases[] = {
      {true, std::nullopt, {"open_browser_window_gated - private"}},
      {true, "https://a.test/x", {"open_browser_window_gated https://a.test/x private"}},
      {false, "https://a.test/x", {"request_open_url https://a.test/x"}},
      {std::nullopt, "https://a.test/x", {"request_open_url https://a.test/x"}},
      {false, std::nullopt, {"show_browser_gated"}},
      {std::nullopt, std::nullopt, {"show_browser_gated"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.value_or("-"));
    ChromeFixture f;
    BrowserEntryPoints entry(f.holder, f.host, f.links);
    entry.open_browser_main(c.is_private, c.url);
    EXPECT_EQ(f.calls.copy(), c.links);
  }
}

TEST(ImportDoneMain, OpensTheFirstAndUpToSixtyMoreInTheNewestPlainWindow) {
  ChromeFixture f;
  {
    // The block ends the lock before the entry point runs, since the fake's create_tab locks the
    // same windows.
    auto windows = f.browser().windows.lock();
    (*windows)["browser-10"] = window_with(10, {"https://ten.test/"});
    // Window 12 has the highest number but is private, so the tabs must go to browser-10.
    BrowserWindow priv = window_with(12, {"https://p.test/"});
    priv.is_private = true;
    (*windows)["browser-12"] = priv;
  }
  std::vector<std::string> urls;
  for (int i = 0; i < 100; ++i) urls.push_back("https://u" + std::to_string(i) + ".test/");
  BrowserEntryPoints entry(f.holder, f.host, f.links);
  entry.import_done_main(urls);
  EXPECT_EQ(f.calls.copy(), Lines{"open_browser_window_gated https://u0.test/ plain"});
  const auto made = f.host.calls_of("create_tab");
  // Of the 100 addresses u0 goes to the gate, u1 to u60 become background tabs, and u61 to u99 are
  // dropped.
  ASSERT_EQ(made.size(), 60u);
  EXPECT_EQ(made.front(), "create_tab browser-10 https://u1.test/ background");
  EXPECT_EQ(made.back(), "create_tab browser-10 https://u60.test/ background");
}

TEST(ImportDoneMain, WithoutAPlainWindowOnlyTheGateIsAsked) {
  ChromeFixture f;
  f.browser().windows.lock()->erase("browser-1");
  BrowserEntryPoints entry(f.holder, f.host, f.links);
  entry.import_done_main({"https://a.test/", "https://b.test/"});
  entry.import_done_main({});
  // The second address is dropped for lack of a plain window, and an empty list still asks the
  // gate once.
  EXPECT_EQ(f.calls.copy(), (Lines{"open_browser_window_gated https://a.test/ plain",
                                   "open_browser_window_gated - plain"}));
  EXPECT_EQ(f.host.calls, Lines{});
}

}  // namespace
}  // namespace qm::browser::testing
