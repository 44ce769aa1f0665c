/*
 * Runs the two caller checks over tables of view labels and page URLs and compares either the
 * value they return or the error "forbidden". A chrome caller needs a numbered bchrome label
 * together with the chrome page's URL; a page caller needs a numbered btab label together with the
 * URL of another internal page. A refused row spoils the label or the URL and leaves the other
 * acceptable, so a failure shows which half of the check was lost.
 */
#include "browser/commands/caller_checks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qm::browser {
namespace {

struct ChromeCase {
  const char* label;
  std::optional<std::string> url;
  std::optional<std::string> window;  // none: "forbidden"
};

TEST(CheckChromeCaller, AcceptsOnlyANumberedChromeViewOnTheChromePage) {
  // A query or fragment after chrome.html is ignored, but scheme, host, port and path must match
  // in full: "chrome.html#x" passes, while "chrome.html/" and "localhost:1" are refused.
  const ChromeCase cases[] = {
      {"bchrome-7", "qmapp://localhost/browser/chrome.html?private=0", "browser-7"},
      {"bchrome-12", "qmapp://localhost/browser/chrome.html#x", "browser-12"},
      {"bchrome-7", "qmapp://localhost/browser/chrome.htm", std::nullopt},
      {"bchrome-7", "qmapp://localhost/browser/chrome.html/", std::nullopt},
      {"bchrome-7", "qmapp://localhost/browser/settings.html", std::nullopt},
      {"bchrome-7", "https://localhost/next/home", std::nullopt},  // a service page
      {"bchrome-7", "http://localhost/browser/chrome.html", std::nullopt},
      {"bchrome-7", "https://qmapp/browser/chrome.html", std::nullopt},
      {"bchrome-7", "qmapp://localhost:1/browser/chrome.html", std::nullopt},
      {"bchrome-7", std::nullopt, std::nullopt},  // the URL could not be read
      {"bchrome-7", "not a url", std::nullopt},
      // No window is numbered "" or "x"; such a label would name a window that cannot exist.
      {"bchrome-", "qmapp://localhost/browser/chrome.html", std::nullopt},
      {"bchrome-x", "qmapp://localhost/browser/chrome.html", std::nullopt},
      {"bchrome", "qmapp://localhost/browser/chrome.html", std::nullopt},
      {"btab-7-8", "qmapp://localhost/browser/chrome.html", std::nullopt},
      {"main", "qmapp://localhost/browser/chrome.html", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + c.url.value_or("(none)"));
    // The second argument stays "browser-7" for all rows, so the "bchrome-12" row proves that the
    // window comes from the label's number: it must give "browser-12".
    auto got = check_chrome_caller({c.label, "browser-7", c.url});
    // An ASSERT, because the branches below read the value or the optional, which exist only when
    // both sides agree.
    ASSERT_EQ(got.ok(), c.window.has_value());
    if (got.ok())
      EXPECT_EQ(got.value(), *c.window);
    else
      EXPECT_EQ(got.error(), "forbidden");
  }
}

struct PageCase {
  const char* label;
  std::optional<std::string> url;
  std::optional<std::string> page;  // none: "forbidden"
};

TEST(CheckPageCaller, AcceptsOnlyATabViewOnAnInternalPage) {
  // The page name is the file name without ".html", compared with case: "settings.html?..." style
  // suffixes are dropped, but "Settings.html" is refused.
  const PageCase cases[] = {
      {"btab-1-2", "qmapp://localhost/browser/settings.html", "settings"},
      {"btab-1-2", "qmapp://localhost/browser/source.html?u=https%3A%2F%2Fa.test", "source"},
      {"btab-1-2", "qmapp://localhost/browser/newtab.html#top", "newtab"},
      {"btab-1-2", "https://example.com/browser/settings.html", std::nullopt},  // a web page
      {"btab-1-2", "http://qmapp/browser/settings.html", std::nullopt},
      {"btab-1-2", "qmapp://localhost/browser/chrome.html", std::nullopt},
      {"btab-1-2", "qmapp://localhost/browser/Settings.html", std::nullopt},
      {"btab-1-2", std::nullopt, std::nullopt},
      {"bchrome-1", "qmapp://localhost/browser/settings.html", std::nullopt},
      {"btab", "qmapp://localhost/browser/settings.html", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + c.url.value_or("(none)"));
    auto got = check_page_caller({c.label, "browser-1", c.url});
    ASSERT_EQ(got.ok(), c.page.has_value());
    if (got.ok()) {
      EXPECT_EQ(got->page, *c.page);
      // The tab is the caller's whole label, so "btab-1-2" keeps both of its numbers.
      EXPECT_EQ(got->tab, c.label);
    } else {
      EXPECT_EQ(got.error(), "forbidden");
    }
  }
}

}  // namespace
}  // namespace qm::browser
