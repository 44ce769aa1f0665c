/*
 * Works out the text of a browser window's title bar from its record: the active tab's title or
 * address, the name of one of the app's own pages in the chosen language, or a fixed text for
 * private windows. The table checks the text alone through the model. The second test then follows
 * it to a native window of the fake platform, which is found by the same label as the record.
 */
#include "browser/windows/window_title.h"

#include <gtest/gtest.h>

#include "../browser/browser_fixture.h"
#include "browser/model/browser.h"
#include "browser/pages/internal_pages.h"
#include "config/origin.h"
#include "platform/fake/fake_platform.h"

namespace qm::browser {
namespace {

using testing::BrowserFixture;
using testing::window_with;

TEST(WindowTitle, Table) {
  const std::string settings_page = internal_page_address("settings");
  // The cases show an order of precedence. A private window shows its fixed text whatever the tab
  // holds. Next, an app page's own name beats the tab's title, so "Ignored" does not appear. Then
  // comes the page title, and the address when that is empty. The source page has no name of its
  // own and falls back to the browser's, which therefore stands twice.
  struct Case {
    std::string name;
    bool is_private;
    std::string url;
    std::string page_title;
    std::string language;
    bool has_active;
    std::string want;
  } cases[] = {
      {"untitled page", false, "https://a.test/x", "", "en", true,
       "https://a.test/x — Quillmark Browser"},
      {"titled page", false, "https://a.test/x", "Page", "hi", true, "Page — Quillmark Browser"},
      {"settings page loses its ellipsis", false, settings_page, "Ignored", "en", true,
       "Settings — Quillmark Browser"},
      {"settings page in Hindi", false, settings_page, "", "hi", true, "सेटिंग — Quillmark Browser"},
      {"new-tab page in Nepali", false, internal_page_address("newtab"), "", "ne", true,
       "नयाँ ट्याब — Quillmark Browser"},
      {"downloads page", false, internal_page_address("downloads"), "", "en", true,
       "Downloads — Quillmark Browser"},
      {"source page", false, internal_page_address("source"), "", "en", true,
       "Quillmark Browser — Quillmark Browser"},
      {"query and fragment do not change the page", false,
       internal_page_address("history") + "?q=1#top", "", "en", true,
       "History — Quillmark Browser"},
      {"a name in another case is no page", false,
       (config::app_origin() + "/browser/Settings.html"), "", "en", true,
       (config::app_origin() + "/browser/Settings.html") + " — Quillmark Browser"},
      {"unknown language keeps English", false, internal_page_address("bookmarks"), "", "fr", true,
       "Bookmarks — Quillmark Browser"},
      {"private window, titled page", true, "https://a.test/x", "Page", "en", true,
       "Quillmark Browser — Private"},
      {"private window, settings page", true, settings_page, "", "en", true,
       "Quillmark Browser — Private"},
      {"no active tab", false, "https://a.test/x", "Page", "en", false, "Quillmark Browser"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrowserFixture f;
    Browser b(f.env());
    // The page under test is the second tab, so a title taken from the first tab instead of the
    // active one would fail the case.
    BrowserWindow w = window_with(1, {"https://first.test/", c.url});
    w.tabs[1].title = c.page_title;
    w.is_private = c.is_private;
    // Left unset, the window has tabs but none active, and the title is the browser's name alone.
    if (c.has_active) w.active = w.tabs[1].id;
    b.windows.lock()->emplace("browser-1", w);
    // The language is read from the settings when the title is built, so it has to be in place
    // before the call.
    b.settings.lock()->language = c.language;
    EXPECT_EQ(window_title(b, "browser-1"), c.want);
  }
}

TEST(WindowTitle, UpdateSetsTheNativeTitle) {
  BrowserFixture f;
  Browser b(f.env());
  platform::fake::Platform p;
  BrowserWindow w = window_with(1, {"https://a.test/"});
  w.active = w.tabs[0].id;
  b.windows.lock()->emplace("browser-1", w);
  platform::Window* native = p.windows.create_window({.label = "browser-1", .title = "old"});
  ASSERT_NE(native, nullptr);

  update_window_title(b, p.windows, "browser-1");
  EXPECT_EQ(native->title(), "https://a.test/ — Quillmark Browser");
  // A record without its native window, and a label no record has, set nothing.
  b.windows.lock()->emplace("browser-5", window_with(5, {}));
  update_window_title(b, p.windows, "browser-5");
  update_window_title(b, p.windows, "browser-6");
  // An unknown label gives no title at all, which differs from a window without an active tab,
  // whose title is the browser's name.
  EXPECT_EQ(window_title(b, "browser-6"), std::nullopt);
  // Neither of the two calls without a matching pair may touch the window that does exist.
  EXPECT_EQ(native->title(), "https://a.test/ — Quillmark Browser");
}

}  // namespace
}  // namespace qm::browser
