/*
 * Calls set_setting with JSON arguments and checks what it leaves behind: the Settings value,
 * settings.json, the languages shared, the autostart state and the pushes to windows. A case
 * builds a BrowserFixture first and then a Browser on the fixture's env(). The Browser's state is
 * seeded through its locks before the call, while outside effects are read back from the fixture's
 * recorders.
 */
#include "browser/settings/set_setting.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "browser/storage/record_json.h"
#include "browser_fixture.h"

namespace qm::browser {
namespace {

using testing::BrowserFixture;
using testing::kNow;

// Each change on the defaults: what the settings become, and whether the language was shared.
TEST(SetSetting, Table) {
  // Starts from default Settings, so an expected value names just the fields that differ from the
  // defaults.
  auto changed = [](void (*change)(Settings&)) {
    Settings s;
    change(s);
    return s;
  };
  // Non-zero counters, so a reset shows: ads and trackers return to their defaults while
  // stats_bytes keeps its 7.
  Settings counted;
  counted.stats_ads = 5;
  counted.stats_trackers = 6;
  counted.stats_bytes = 7;
  struct Case {
    std::string args;
    Settings before;
    Settings want;
    std::vector<std::string> shared;
  } cases[] = {
      {R"({"search":"bing"})", {}, changed([](Settings& s) { s.search = "bing"; }), {}},
      {R"({"search":"Bing"})", {}, {}, {}},
      {R"({"search":"yahoo"})", {}, {}, {}},
      {R"({"language":"hi"})",
       {},
       changed([](Settings& s) {
         // A language change also stamps the time. The refused "fr" and "eng" rows expect neither
         // field to move.
         s.language = "hi";
         s.lang_set_ms = kNow;
       }),
       {"hi"}},
      {R"({"language":"en"})", {}, {}, {}},
      {R"({"language":"fr"})", {}, {}, {}},
      {R"({"language":"eng"})", {}, {}, {}},
      {R"({"shields":"off"})", {}, changed([](Settings& s) { s.shields = "off"; }), {}},
      {R"({"shields":""})", {}, {}, {}},
      {R"({"suggest":"false"})", {}, {}, {}},
      {R"({"suggest":false,"bookmarks_bar":false,"https_upgrade":false,"fingerprinting":false})",
       {},
       changed([](Settings& s) {
         s.suggest = false;
         s.bookmarks_bar = false;
         s.https_upgrade = false;
         s.fingerprinting = false;
       }),
       {}},
      {R"({"reset_stats":true})", counted, changed([](Settings& s) { s.stats_bytes = 7; }), {}},
      {R"({"reset_stats":false})", counted, counted, {}},
      {R"({"reset_stats":1})", counted, counted, {}},
      {R"({"stats_ads":9,"lang_set_ms":3})", {}, {}, {}},
      {R"(["search","bing"])", {}, {}, {}},
      {"null", {}, {}, {}},
  };
  for (const Case& c : cases) {
    BrowserFixture f;
    Browser b(f.env());
    *b.settings.lock() = c.before;
    // The array and null rows parse to values that are not objects. set_setting has to ignore them
    // without throwing.
    set_setting(b, nlohmann::json::parse(c.args));
    // Compares the whole struct, so a write to a field the arguments may not touch, such as
    // stats_ads, fails too.
    EXPECT_EQ(b.settings.copy(), c.want) << c.args;
    EXPECT_EQ(f.lang->shared, c.shared) << c.args;
    // Written every time, also when nothing changed.
    EXPECT_EQ(f.text("settings.json"), settings_file_text(c.want)) << c.args;
  }
}

// Choosing the language already in use is no change: the stamp stays at 12 and nothing is shared.
TEST(SetSetting, SameLanguageKeepsItsTime) {
  BrowserFixture f;
  Browser b(f.env());
  b.settings.lock()->language = "hi";
  b.settings.lock()->lang_set_ms = 12;
  set_setting(b, {{"language", "hi"}});
  EXPECT_EQ(b.settings.lock()->lang_set_ms, 12u);
  EXPECT_TRUE(f.lang->shared.empty());
}

TEST(SetSetting, OpenAtLoginTurnsStartAtLoginOnButNeverOff) {
  struct Case {
    bool value;
    bool enabled_before;
    std::optional<std::string> failure;
    bool want_enabled;
    // Counts attempts, not successes: the failing row expects 1 although autostart stays off.
    int want_changes;
  } cases[] = {
      {true, false, std::nullopt, true, 1},
      {false, true, std::nullopt, true, 0},
      {false, false, std::nullopt, false, 0},
      // A failing facility is dropped; the setting still changes.
      {true, false, "no autostart folder", false, 1},
  };
  for (const Case& c : cases) {
    BrowserFixture f;
    f.autostart.enabled = c.enabled_before;
    f.autostart.fail_with = c.failure;
    Browser b(f.env());
    set_setting(b, {{"open_at_login", c.value}});
    EXPECT_EQ(b.settings.lock()->open_at_login, c.value);
    EXPECT_EQ(f.autostart.enabled, c.want_enabled);
    EXPECT_EQ(f.autostart.changes, c.want_changes);
  }
}

TEST(SetSetting, PushesEveryWindowsChrome) {
  BrowserFixture f;
  Browser b(f.env());
  (*b.windows.lock())["browser-1"] = testing::window_with(1, {});
  BrowserWindow secret = testing::window_with(4, {});
  secret.is_private = true;
  (*b.windows.lock())["browser-4"] = secret;
  // One push is expected for each window, the private one included.
  set_setting(b, {{"search", "nobody"}});
  EXPECT_EQ(f.calls->pushes, (std::vector<std::string>{"browser-1", "browser-4"}));
}

}  // namespace
}  // namespace qm::browser
