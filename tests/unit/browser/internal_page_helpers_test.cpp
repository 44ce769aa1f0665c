// The browser's own pages: their addresses, which URLs show them, the link names that reach them,
// and the app-origin test under them.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "browser/pages/app_url.h"
#include "browser/pages/internal_pages.h"
#include "config/origin.h"

namespace qm::browser {
namespace {

// The first check fixes the full address as text, the second ties it to config::app_origin(), so a
// changed origin shows up in the first.
TEST(InternalPageAddress, IsTheAppOriginsBrowserFolder) {
  EXPECT_EQ(internal_page_address("history"), "qmapp://localhost/browser/history.html");
  EXPECT_EQ(internal_page_address("newtab"), config::app_origin() + "/browser/newtab.html");
}

// Scheme and host match in any letter case, and path, query and fragment do not matter. A port,
// user info, another host or an empty host makes it a different origin. Plain http or https on
// localhost is refused as well, since any local web server could answer there.
TEST(IsAppUrl, OnlyTheCustomSchemeOrigin) {
  struct Case {
    std::string_view url;
    bool app;
  } cases[] = {
      {"qmapp://localhost/", true},
      {"qmapp://localhost/browser/newtab.html?q#f", true},
      {"QMAPP://LocalHost/x", true},
      {"http://localhost/browser/newtab.html", false},
      {"https://localhost/browser/newtab.html", false},
      {"qmapp://localhost:1/", false},
      {"qmapp://user:pw@localhost/", false},
      {"qmapp://other/", false},
      {"qmapp:///browser/newtab.html", false},
      {"qmprint://localhost/", false},
  };
  for (const Case& c : cases) {
    const auto url = util::Url::parse(c.url);
    // Stops the test before an empty result is dereferenced, and shows that a refused URL was
    // still well formed, so the refusal comes from is_app_url.
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(is_app_url(*url), c.app) << c.url;
  }
}

// Escapes in the path are not decoded before the comparison: "%74" stands for "t", yet
// "new%74ab.html" is not the newtab page. The name must also be one of the six, so "chrome.html"
// in the same folder gives nothing.
TEST(InternalPageOfUrl, SixNamesInTheBrowserFolderOfTheAppOrigin) {
  struct Case {
    std::string_view url;
    std::optional<std::string_view> page;
  } cases[] = {
      {"qmapp://localhost/browser/newtab.html", "newtab"},
      {"qmapp://localhost/browser/history.html", "history"},
      {"qmapp://localhost/browser/bookmarks.html", "bookmarks"},
      {"qmapp://localhost/browser/downloads.html", "downloads"},
      {"qmapp://localhost/browser/settings.html", "settings"},
      {"qmapp://localhost/browser/source.html", "source"},
      // The query and fragment are not part of the path.
      {"qmapp://localhost/browser/history.html?x=1#top", "history"},
      // Names compared exactly, in the folder itself.
      {"qmapp://localhost/browser/History.html", std::nullopt},
      {"qmapp://localhost/browser/new%74ab.html", std::nullopt},
      {"qmapp://localhost/browser/sub/newtab.html", std::nullopt},
      {"qmapp://localhost/browser/.html", std::nullopt},
      {"qmapp://localhost/browser/newtab.htm", std::nullopt},
      {"qmapp://localhost/browser/chrome.html", std::nullopt},
      {"qmapp://localhost/newtab.html", std::nullopt},
      // Other origins, the loopback http(s) forms of the app host among them.
      {"http://localhost/browser/newtab.html", std::nullopt},
      {"https://localhost/browser/newtab.html", std::nullopt},
      {"qmapp://localhost:8080/browser/newtab.html", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto url = util::Url::parse(c.url);
    ASSERT_TRUE(url) << c.url;
    // An empty optional equals std::nullopt, so this one line checks both the pages found and the
    // URLs refused.
    EXPECT_EQ(internal_page_of_url(*url), c.page) << c.url;
  }
}

// Several names may lead to one place: "shields" and "about" open the settings page, and both
// spellings of licences open a page of the service instead of an internal one.
TEST(InternalPageUrl, LinkNamesCutAtTheirPathQueryOrFragment) {
  // Built from the configured service origin, so the expectation follows the configuration.
  const std::string licences = config::service_origin() + "/legal/docs-licences";
  struct Case {
    std::string_view name;
    std::optional<std::string> address;
  } cases[] = {
      {"newtab", internal_page_address("newtab")},
      {"history", internal_page_address("history")},
      {"bookmarks", internal_page_address("bookmarks")},
      {"downloads", internal_page_address("downloads")},
      {"settings", internal_page_address("settings")},
      {"shields", internal_page_address("settings")},
      {"about", internal_page_address("settings")},
      {"licences", licences},
      {"licenses", licences},
      {"history/", internal_page_address("history")},
      {"history?q=x", internal_page_address("history")},
      {"history#top", internal_page_address("history")},
      // Case-sensitive; the source page needs a page to show, so no link opens it.
      {"History", std::nullopt},
      {"SETTINGS", std::nullopt},
      {"source", std::nullopt},
      {"/history", std::nullopt},
      {"newtab.html", std::nullopt},
      {"", std::nullopt},
  };
  // The input is a bare name, not a URL. What follows the first "/", "?" or "#" is dropped and not
  // passed on, so "history?q=x" gives the plain history address. "/history" is cut at its first
  // character, which leaves no name to look up.
  for (const Case& c : cases) EXPECT_EQ(internal_page_url(c.name), c.address) << c.name;
}

}  // namespace
}  // namespace qm::browser
