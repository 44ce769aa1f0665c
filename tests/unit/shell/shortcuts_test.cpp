/*
 * Follows the two global shortcuts from accelerator text through registration to the tray's check
 * marks, the settings file and the notices. The fake shortcut facility records the calls it gets
 * and can refuse them, either for one held key or altogether. The tests compare four things that
 * can differ: the stored setting, the tray mark, the real registration and the file. Tests that
 * need the tray set their refusals, run the start-up sequence, then click or press keys.
 */
#include "shell/shortcuts/shortcuts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/origin.h"
#include "main_destination.h"
#include "shell/tray/app_tray.h"
#include "tray_fixture.h"

namespace qm::shell {
namespace {

using platform::KeyCombo;
using test::TrayFixture;

// The first three flags are Ctrl, Alt and Shift, so these are Ctrl+Alt+N and Ctrl+Shift+E.
const KeyCombo kCompose{true, true, false, false, "N"};
const KeyCombo kExpense{true, false, true, false, "E"};

// The marker text keeps a file that was never written apart from one that is empty.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Spelled out by hand instead of calling serialize_settings, so a change in the stored format
// shows up here as well.
std::string written(bool compose, bool expense, bool doc_tabs) {
  auto b = [](bool v) { return v ? "true" : "false"; };
  return std::string("{\n  \"quick_compose_shortcut\": ") + b(compose) +
         ",\n  \"quick_expense_shortcut\": " + b(expense) + ",\n  \"doc_tabs\": " + b(doc_tabs) +
         "\n}";
}

class Shortcuts : public TrayFixture {
 protected:
  // Start-up as setup does it: settings into Shared, the tray, then the registrations.
  void start(const Settings& settings) {
    shared.settings = settings;
    // A failed assertion leaves only this helper, not the calling test, which then goes on with
    // its own checks.
    ASSERT_TRUE(build_tray(app, settings).ok());
    register_shortcuts_at_start(app, settings);
  }
  // Reads the mark from the tray's current menu. An id that is not there fails the test, so a
  // wrong id cannot pass as an unchecked item.
  bool checked(const std::string& id) {
    for (const auto& item : tray().menu())
      if (item.id == id) return item.checked;
    ADD_FAILURE() << id;
    return false;
  }
  std::filesystem::path settings_file() const { return dir / "settings.json"; }
};

// Matching compares parsed combinations, not text: case and modifier order do not matter, and
// CommandOrControl equals Ctrl here. The modifiers must be the same set, so an added Alt makes
// Ctrl+Shift+E a different shortcut. Text that does not parse matches nothing.
TEST_F(Shortcuts, AcceleratorsMatchByIdentity) {
  struct Case {
    const char* text;
    KeyCombo shortcut;
    bool match;
  } cases[] = {
      {"CommandOrControl+Shift+E", kExpense, true},
      {"Ctrl+Shift+E", kExpense, true},
      {"shift+commandorcontrol+e", kExpense, true},
      {"CommandOrControl+Shift+E", kCompose, false},
      {"CommandOrControl+Shift+E", {true, true, true, false, "E"}, false},
      {"CommandOrControl+Shift+", kExpense, false},  // does not parse
      {"", kExpense, false},
  };
  for (const auto& c : cases) EXPECT_EQ(shortcut_matches(c.text, c.shortcut), c.match) << c.text;
}

// The rows share one facility and depend on their order: the first registers the key, the second
// finds it held, the third lets it go and the fourth finds nothing to release. Asking for a state
// that already holds succeeds without a call.
TEST_F(Shortcuts, SetShortcutAsksTheFacilityOnlyWhenNeeded) {
  struct Case {
    const char* text;
    bool enable;
    std::optional<std::string> answer;
    std::vector<std::string> calls;  // what reached the facility
  } cases[] = {
      {"CommandOrControl+Alt+N", true, std::nullopt, {"register Ctrl+Alt+N"}},
      {"CommandOrControl+Alt+N", true, std::nullopt, {}},  // already held
      {"CommandOrControl+Alt+N", false, std::nullopt, {"unregister Ctrl+Alt+N"}},
      {"CommandOrControl+Alt+N", false, std::nullopt, {}},  // not held
      {"CommandOrControl+Alt+", true, "", {}},              // the parser's error
  };
  for (const auto& c : cases) {
    // The call log keeps growing over the rows, so only the entries after this count belong to the
    // current one.
    const auto before = f.shortcuts.calls().size();
    auto answer = set_shortcut(app, c.text, c.enable);
    if (c.answer) {
      // The row's empty string just marks that an error is expected; its text is compared with
      // what the parser itself returns.
      ASSERT_TRUE(!answer && !answer.error().empty()) << c.text;
      EXPECT_EQ(answer.error(),
                platform::parse_key_combo(c.text, platform::RepeatedModifiers::refused).error());
    } else {
      EXPECT_TRUE(answer.ok()) << c.text << ": " << answer.error();
    }
    const auto& calls = f.shortcuts.calls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + before, calls.end()), c.calls);
  }
}

TEST_F(Shortcuts, StartUpRegistersWhatTheSettingsWant) {
  struct Case {
    Settings settings;
    std::optional<std::string> unavailable;
    bool hold_expense;
    std::vector<KeyCombo> registered;
    bool compose_checked, expense_checked;
  } cases[] = {
      {Settings{}, std::nullopt, false, {kExpense}, false, true},
      {Settings{true, true, false}, std::nullopt, false, {kCompose, kExpense}, true, true},
      {Settings{true, true, false}, std::nullopt, true, {kCompose}, true, false},
      {Settings{true, true, false}, "no X11 display", false, {}, false, false},
      {Settings{false, false, false}, std::nullopt, false, {}, false, false},
  };
  for (const auto& c : cases) {
    // A new facility for each row drops the registrations, held keys and call log of the row
    // before.
    platform::fake::FakeGlobalShortcuts fresh;
    std::swap(f.shortcuts, fresh);
    f.shortcuts.set_unavailable(c.unavailable);
    // Has to come before start(), which is where the registration is tried. With both settings on
    // and the expense key held, compose alone is registered and the expense item shows off.
    if (c.hold_expense) f.shortcuts.hold_elsewhere(kExpense);
    start(c.settings);
    EXPECT_EQ(f.shortcuts.registered(), c.registered);
    EXPECT_EQ(checked("shortcut"), c.compose_checked);
    EXPECT_EQ(checked("expense_shortcut"), c.expense_checked);
    // A refusal at start-up is silent and leaves the setting for the next start.
    EXPECT_EQ(shared.settings, c.settings);
    EXPECT_EQ(file_text(settings_file()), "<missing>");
    EXPECT_TRUE(notice_texts().empty());
  }
}

// A click stores the state it ends up with, not the one asked for. When turning on fails, the
// setting goes back to off; when turning off fails, it is off as well, while the key stays
// registered.
TEST_F(Shortcuts, TrayTogglesStoreWhatHoldsAndSayWhyItFailed) {
  const std::string compose_busy =
      "Shortcut unavailable / CommandOrControl+Alt+N is in use by another app "
      "(Ctrl+Alt+N is held by another program).";
  struct Case {
    const char* name;
    Settings start;
    bool hold_compose;                       // another program holds Ctrl+Alt+N
    std::optional<std::string> unavailable;  // the facility refuses everything from the click on
    bool compose_after;
    bool registered_after;
    std::vector<std::string> notices;
  } cases[] = {
      {"turn on", Settings{}, false, std::nullopt, true, true, {}},
      {"turn off", Settings{true, true, false}, false, std::nullopt, false, false, {}},
      {"taken by another program", Settings{}, true, std::nullopt, false, false, {compose_busy}},
      // The setting and the mark show off even though the key could not be let go.
      {"turning off fails",
       Settings{true, true, false},
       false,
       "the display went away",
       false,
       true,
       {"Shortcut unavailable / CommandOrControl+Alt+N is in use by another app (the display "
        "went away)."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::fake::FakeGlobalShortcuts fresh;
    std::swap(f.shortcuts, fresh);
    // The folder is shared by all rows, so the last row's file must go or it could pass for this
    // row's write.
    std::filesystem::remove(settings_file());
    // Notices pile up over the rows too; the comparison below starts after this many.
    const auto notices_before = f.notifications.notices().size();
    if (c.hold_compose) f.shortcuts.hold_elsewhere(kCompose);
    start(c.start);
    // Set after start(), so start-up can still register the keys. In "turning off fails" the
    // compose key is therefore held when the click meets the refusal.
    f.shortcuts.set_unavailable(c.unavailable);
    EXPECT_TRUE(tray().click("shortcut"));
    EXPECT_EQ(shared.settings.quick_compose_shortcut, c.compose_after);
    EXPECT_EQ(f.shortcuts.is_registered(kCompose), c.registered_after);
    EXPECT_EQ(checked("shortcut"), c.compose_after);
    EXPECT_EQ(checked("expense_shortcut"), true) << "the other shortcut is left alone";
    // Written at once, byte for byte, and read back the same.
    EXPECT_EQ(file_text(settings_file()), written(c.compose_after, true, false));
    EXPECT_EQ(load_app_settings(settings_file()), shared.settings);
    auto texts = notice_texts();
    EXPECT_EQ(std::vector<std::string>(texts.begin() + notices_before, texts.end()), c.notices);
  }
}

TEST_F(Shortcuts, AClickAfterAFailedStartTurnsTheShortcutOn) {
  // The key was taken at start-up; the setting stays on, the item shows off.
  f.shortcuts.set_unavailable("no key grabs");
  start(Settings{});
  ASSERT_FALSE(checked("expense_shortcut"));
  ASSERT_TRUE(shared.settings.quick_expense_shortcut);

  // Still taken: the click tries to turn it on, and says why it could not.
  const auto calls_before = f.shortcuts.calls().size();
  // The click goes by the mark, not the setting. The setting is still on here, so plainly flipping
  // it would ask to unregister; the mark is off, so the call is a register.
  EXPECT_TRUE(tray().click("expense_shortcut"));
  EXPECT_EQ(f.shortcuts.calls().back(), "register Ctrl+Shift+E");
  EXPECT_EQ(f.shortcuts.calls().size(), calls_before + 1);
  EXPECT_FALSE(checked("expense_shortcut"));
  // The failed click has now stored false for the expense shortcut, which the failed start had
  // left at true.
  EXPECT_EQ(file_text(settings_file()), written(false, false, false));
  EXPECT_EQ(notice_texts(),
            std::vector<std::string>{"Shortcut unavailable / CommandOrControl+Shift+E is in use by "
                                     "another app (no key grabs)."});

  // Free again: the next click turns it on.
  f.shortcuts.set_unavailable(std::nullopt);
  EXPECT_TRUE(tray().click("expense_shortcut"));
  EXPECT_TRUE(f.shortcuts.is_registered(kExpense));
  EXPECT_TRUE(checked("expense_shortcut"));
  EXPECT_EQ(file_text(settings_file()), written(false, true, false));

  // And once it holds, a click turns it off.
  EXPECT_TRUE(tray().click("expense_shortcut"));
  EXPECT_FALSE(f.shortcuts.is_registered(kExpense));
  EXPECT_FALSE(checked("expense_shortcut"));
  // Still the one notice from the failed click: turning the shortcut on and off again added none.
  EXPECT_EQ(notice_texts().size(), 1u);
}

TEST_F(Shortcuts, AFreedKeyAfterAFailedStartIsTakenOnTheFirstClick) {
  f.shortcuts.hold_elsewhere(kCompose);
  start(Settings{true, true, false});
  ASSERT_FALSE(checked("shortcut"));
  // The other program lets go of the key.
  platform::fake::FakeGlobalShortcuts fresh;
  // The new facility has no held keys, while the tray built by start() keeps its unchecked item.
  // One click is enough, since the mark and not the stored true decides the direction.
  std::swap(f.shortcuts, fresh);
  EXPECT_TRUE(tray().click("shortcut"));
  EXPECT_TRUE(f.shortcuts.is_registered(kCompose));
  EXPECT_TRUE(checked("shortcut"));
  EXPECT_TRUE(shared.settings.quick_compose_shortcut);
  EXPECT_TRUE(notice_texts().empty());
}

TEST_F(Shortcuts, PressesRunTheirActionsAndReleasesNothing) {
  make_main();
  install_global_shortcut_handler(app);
  start(Settings{true, true, false});
  auto* view = windows.fake_view("main");
  // Taken before any key event, as the reference for the two events that must not navigate.
  const std::string start_url = view->url();
  EXPECT_TRUE(f.shortcuts.release(kCompose));
  EXPECT_EQ(view->url(), start_url);
  // Pressed before compose, because the compose press moves the main window and the start address
  // would no longer be a valid comparison.
  EXPECT_TRUE(f.shortcuts.press(kExpense));
  EXPECT_EQ(view->url(), start_url) << "the quick-expense key leaves the main window alone";
  EXPECT_TRUE(f.shortcuts.press(kCompose));
  EXPECT_EQ(testing::main_destination(*view), config::service_origin() + "/next/notes?new=1");
}

TEST_F(Shortcuts, DocTabsIsWrittenAtOnce) {
  // No start() is needed: the other two values written are the defaults, compose off and expense
  // on.
  set_doc_tabs(app, true);
  EXPECT_TRUE(shared.settings.doc_tabs);
  EXPECT_EQ(file_text(settings_file()), written(false, true, true));
  // Without a data folder the choice holds for this run only.
  shared.settings_path.reset();
  set_doc_tabs(app, false);
  EXPECT_FALSE(shared.settings.doc_tabs);
  // The file still says true for doc_tabs although memory now says false, which shows that the
  // second call wrote nothing.
  EXPECT_EQ(file_text(settings_file()), written(false, true, true));
}

}  // namespace
}  // namespace qm::shell
