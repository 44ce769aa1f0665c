/*
 * Checks that the fake global shortcut facility refuses, delivers and records calls in a
 * predictable way. Combinations are parsed first, then registered, and key events reach the one
 * handler only while the combination is registered.
 */
#include "platform/fake/fake_global_shortcuts.h"

#include <gtest/gtest.h>

namespace qm::platform {
namespace {

// Takes only valid text: value() has no result to give for a combination that fails to parse.
KeyCombo parse(const char* text) {
  return parse_key_combo(text, RepeatedModifiers::refused).value();
}

// Shell tests lean on the fake refusing and delivering as the real facility does.
TEST(FakeGlobalShortcuts, RefusesAndDeliversAsTheSystemWould) {
  fake::FakeGlobalShortcuts shortcuts;
  std::vector<std::string> seen;
  shortcuts.set_handler([&](const KeyCombo& s, ShortcutState state) {
    seen.push_back(key_combo_text(s) + (state == ShortcutState::pressed ? " down" : " up"));
  });
  const KeyCombo expense = parse("CommandOrControl+Shift+E");
  const KeyCombo compose = parse("CommandOrControl+Alt+N");

  shortcuts.hold_elsewhere(compose);
  EXPECT_EQ(shortcuts.register_shortcut(compose).error(), "Ctrl+Alt+N is held by another program");
  EXPECT_FALSE(shortcuts.is_registered(compose));
  EXPECT_FALSE(shortcuts.press(compose));

  EXPECT_TRUE(shortcuts.register_shortcut(expense).ok());
  EXPECT_TRUE(shortcuts.press(expense));
  EXPECT_TRUE(shortcuts.release(expense));

  // The failed unregister leaves the shortcut registered, so the retry after clearing the fault
  // succeeds.
  shortcuts.set_unavailable("there is no X11 display to grab keys on");
  EXPECT_EQ(shortcuts.unregister_shortcut(expense).error(),
            "there is no X11 display to grab keys on");
  shortcuts.set_unavailable(std::nullopt);
  EXPECT_TRUE(shortcuts.unregister_shortcut(expense).ok());
  EXPECT_FALSE(shortcuts.press(expense));

  EXPECT_EQ(seen, (std::vector<std::string>{"Ctrl+Shift+E down", "Ctrl+Shift+E up"}));
  // Refused and failed attempts are logged too, hence two unregister entries; presses and releases
  // are not.
  EXPECT_EQ(shortcuts.calls(),
            (std::vector<std::string>{"register Ctrl+Alt+N", "register Ctrl+Shift+E",
                                      "unregister Ctrl+Shift+E", "unregister Ctrl+Shift+E"}));
}

}  // namespace
}  // namespace qm::platform
