/*
 * Checks the interface language from the single label up to a full switch. translate_label looks
 * up one English text for a language code, is_language_switch decides whether a code may replace
 * the current one, and apply_browser_language acts on that decision. The last test follows a
 * switch through the settings in memory, the settings file, the window pushes and the tab reloads,
 * using the calls the fixture records.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../browser/browser_fixture.h"
#include "browser/model/browser.h"
#include "browser/pages/internal_pages.h"
#include "browser/storage/record_json.h"
#include "browser/windows/chrome_language.h"
#include "browser/windows/window_translations.h"

namespace qm::browser {
namespace {

using testing::BrowserFixture;
using testing::window_with;

// The lookup needs an exact match of both code and text, and a miss returns the text it was given,
// so a caller can show the result without checking it. With hi, "Close Tab" is translated but
// "Close tab" is not.
TEST(TranslateLabel, Rows) {
  struct Case {
    std::string code;
    std::string english;
    std::string want;
  } cases[] = {
      {"hi", "Close Tab", "टैब बंद करें"},
      {"ne", "Close Tab", "ट्याब बन्द गर्नुहोस्"},
      {"hi", "File", "फ़ाइल"},
      {"ne", "File", "फाइल"},
      {"ne", "Settings…", "सेटिङ…"},
      {"hi", "Open Location…", "पता खोलें…"},
      {"ne", "Quillmark Browser", "क्विलमार्क ब्राउजर"},
      {"hi", "Full Screen", "पूर्ण स्क्रीन"},
      {"ne", "Full Screen", "पूर्ण स्क्रिन"},
      {"hi", "Actual Size", "वास्तविक आकार"},
      // English, another code, another case, a near text: the text as given.
      {"en", "Close Tab", "Close Tab"},
      {"fr", "Close Tab", "Close Tab"},
      {"HI", "Close Tab", "Close Tab"},
      {"hi", "Close tab", "Close tab"},
      {"hi", "Settings...", "Settings..."},
      {"hi", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(translate_label(c.code, c.english), c.want) << c.code << " " << c.english;
  }
}

// A switch needs one of the codes en, hi or ne, spelled exactly, and different from the current
// one. Beginnings and longer forms such as "h" and "english" are refused, as is the empty code.
TEST(BrowserLanguage, Guard) {
  struct Case {
    std::string current;
    std::string code;
    bool want;
  } cases[] = {
      {"en", "hi", true},  {"en", "ne", true},  {"hi", "en", true},       {"en", "en", false},
      {"hi", "hi", false}, {"en", "fr", false}, {"en", "english", false}, {"en", "HI", false},
      {"en", "", false},   {"en", "h", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_language_switch(c.current, c.code), c.want) << c.current << " to " << c.code;
  }
}

// A switch saves, pushes every window and reloads exactly the tabs on internal pages; a refused
// code touches nothing, files included.
TEST(BrowserLanguage, ApplyTable) {
  // The browser starts with default settings, whose language is en. That is why the row "en" is
  // refused here: it would change nothing.
  struct Case {
    std::string code;
    bool switched;
  } cases[] = {{"ne", true}, {"fr", false}, {"en", false}, {"english", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    BrowserFixture f;
    Browser b(f.env());
    // The settings address has a query added and must still count as an internal page. Its tab is
    // btab-1-2; the outside page beside it is btab-1-3 and must not be reloaded.
    b.windows.lock()->emplace(
        "browser-1", window_with(1, {internal_page_address("settings") + "?x", "https://a.test/"}));
    BrowserWindow hidden = window_with(4, {internal_page_address("newtab")});
    hidden.is_private = true;
    b.windows.lock()->emplace("browser-4", hidden);

    // The last argument is the time of the switch, which is stored as lang_set_ms.
    EXPECT_EQ(apply_browser_language(b, c.code, 42), c.switched);
    const Settings s = b.settings.copy();
    if (c.switched) {
      EXPECT_EQ(s.language, c.code);
      EXPECT_EQ(s.lang_set_ms, 42u);
      // Reading the file back must give all the settings in memory, so the file has to be written
      // after both the language and the time are set.
      EXPECT_EQ(read_settings(f.text("settings.json")), s);
      EXPECT_EQ(f.calls->pushes, (std::vector<std::string>{"browser-1", "browser-4"}));
      // The private window is included: its new tab page is btab-4-5.
      EXPECT_EQ(f.calls->reloads, (std::vector<std::string>{"btab-1-2", "btab-4-5"}));
    } else {
      // Comparing with a default object also shows that a refused code leaves the time of the last
      // switch alone.
      EXPECT_EQ(s, Settings{});
      EXPECT_FALSE(std::filesystem::exists(f.file("settings.json")));
      EXPECT_TRUE(f.calls->pushes.empty());
      EXPECT_TRUE(f.calls->reloads.empty());
    }
  }
}

}  // namespace
}  // namespace qm::browser
