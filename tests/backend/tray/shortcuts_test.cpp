/*
 * Tests the global shortcuts on an X display: xdotool sends the strokes, and the handler's calls
 * are collected in Events as combination text and state. A second X client, the key grabber, takes
 * the same key to show from outside whether it is free or held. The main context has to run for
 * events to arrive, which the spin helpers and test::run do while they wait. The last test is for
 * an environment without a display.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gtk/shortcuts/global_shortcuts.h"
#include "session.h"

namespace qm::platform {
namespace {

using test::Child;
using test::spin_until;

KeyCombo parse(const char* text) {
  return parse_key_combo(text, RepeatedModifiers::refused).value();
}

struct Events {
  std::vector<std::pair<std::string, ShortcutState>> seen;
  // Captures this, so the Events object must outlive its use as a handler.
  ShortcutHandler handler() {
    return [this](const KeyCombo& s, ShortcutState state) {
      seen.emplace_back(key_combo_text(s), state);
    };
  }
};

using Seen = std::vector<std::pair<std::string, ShortcutState>>;
constexpr auto kDown = ShortcutState::pressed;
constexpr auto kUp = ShortcutState::released;

// Each element is one full stroke, pressed and released. The main context runs meanwhile, so the
// handler may already have been called when this returns.
int xdotool(const std::vector<std::string>& keys) {
  std::vector<std::string> argv{"xdotool", "key"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  return test::run(argv);
}

TEST(X11GlobalShortcuts, PressAndReleaseReachTheHandlerWhateverTheLocks) {
  auto shortcuts = gtk::create_x11_global_shortcuts();
  Events events;
  shortcuts->set_handler(events.handler());
  const KeyCombo expense = parse("CommandOrControl+Shift+E");
  const KeyCombo compose = parse("CommandOrControl+Alt+N");
  ASSERT_TRUE(shortcuts->register_shortcut(expense).ok());
  ASSERT_TRUE(shortcuts->register_shortcut(compose).ok());
  EXPECT_TRUE(shortcuts->register_shortcut(expense).ok()) << "already held: success";
  EXPECT_TRUE(shortcuts->is_registered(expense));
  EXPECT_FALSE(shortcuts->is_registered(parse("Ctrl+E")));

  struct Case {
    std::vector<std::string> keys;
    Seen expected;
  };
  // Expected texts are the normal form: "CommandOrControl+Shift+E" reports as "Ctrl+Shift+E". The
  // third case has a modifier too few or too many in each stroke and must match nothing. The lock
  // cases press the lock key again at the end, so the next case starts with it off.
  const Case cases[] = {
      {{"ctrl+shift+e"}, {{"Ctrl+Shift+E", kDown}, {"Ctrl+Shift+E", kUp}}},
      {{"ctrl+alt+n"}, {{"Ctrl+Alt+N", kDown}, {"Ctrl+Alt+N", kUp}}},
      {{"ctrl+e", "shift+e", "ctrl+shift+alt+e"}, {}},
      {{"Caps_Lock", "ctrl+shift+e", "Caps_Lock"},
       {{"Ctrl+Shift+E", kDown}, {"Ctrl+Shift+E", kUp}}},
      {{"Num_Lock", "ctrl+shift+e", "Num_Lock"}, {{"Ctrl+Shift+E", kDown}, {"Ctrl+Shift+E", kUp}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys[0]);
    events.seen.clear();
    ASSERT_EQ(xdotool(c.keys), 0);
    // With nothing expected the size test would hold at once; the pause below is what catches a
    // stray event.
    if (!c.expected.empty()) {
      spin_until([&] { return events.seen.size() >= c.expected.size(); }, 5);
    }
    test::spin_for(0.3);  // nothing more may come
    EXPECT_EQ(events.seen, c.expected);
  }
}

TEST(X11GlobalShortcuts, AKeyHeldByAnotherClientIsRefused) {
  auto shortcuts = gtk::create_x11_global_shortcuts();
  Events events;
  shortcuts->set_handler(events.handler());
  const KeyCombo expense = parse("CommandOrControl+Shift+E");
  {
    // The scope matters: leaving it destroys the Child, which ends the helper and so frees its
    // grab.
    Child grabber({KEY_GRABBER, "e", "ctrl", "shift"});
    ASSERT_TRUE(grabber.wait_line("grabbed"));
    EXPECT_EQ(shortcuts->register_shortcut(expense).error(),
              "Ctrl+Shift+E is grabbed by another X client");
    EXPECT_FALSE(shortcuts->is_registered(expense));
    // The refusal left none of its lock variants behind: the other client still gets the key.
    ASSERT_EQ(xdotool({"ctrl+shift+e"}), 0);
    EXPECT_TRUE(grabber.wait_line("pressed", 5));
    EXPECT_TRUE(events.seen.empty());
    // X grabs a key for an exact set of modifiers, so Ctrl+Shift+E with Caps Lock is a grab of its
    // own. This one succeeds only if the refused registration let go of it.
    Child with_caps_lock({KEY_GRABBER, "e", "ctrl", "shift", "lock"});
    EXPECT_TRUE(with_caps_lock.wait_line("grabbed"));
  }
  // Once the other client is gone the key can be had.
  EXPECT_TRUE(spin_until([&] { return shortcuts->register_shortcut(expense).ok(); }, 5));
  ASSERT_EQ(xdotool({"ctrl+shift+e"}), 0);
  // Two events are one stroke: the press and the release.
  EXPECT_TRUE(spin_until([&] { return events.seen.size() == 2; }, 5));
}

TEST(X11GlobalShortcuts, UnregisteringReleasesTheKey) {
  auto shortcuts = gtk::create_x11_global_shortcuts();
  Events events;
  shortcuts->set_handler(events.handler());
  const KeyCombo expense = parse("Ctrl+Shift+E");
  ASSERT_TRUE(shortcuts->register_shortcut(expense).ok());
  EXPECT_TRUE(shortcuts->unregister_shortcut(expense).ok());
  EXPECT_FALSE(shortcuts->is_registered(expense));
  EXPECT_TRUE(shortcuts->unregister_shortcut(expense).ok()) << "not held: success";
  // The helper can take the key only if unregistering really gave up the grab on the X server.
  Child grabber({KEY_GRABBER, "e", "ctrl", "shift"});
  EXPECT_TRUE(grabber.wait_line("grabbed"));
  ASSERT_EQ(xdotool({"ctrl+shift+e"}), 0);
  EXPECT_TRUE(grabber.wait_line("pressed", 5));
  EXPECT_TRUE(events.seen.empty());
}

TEST(X11GlobalShortcuts, WithoutDisplayEveryRegistrationFails) {
  // Opt-in by environment variable, because the error below appears only without a display.
  if (!std::getenv("QM_TEST_NO_DISPLAY")) GTEST_SKIP() << "runs where no display is set";
  auto shortcuts = gtk::create_x11_global_shortcuts();
  const KeyCombo expense = parse("Ctrl+Shift+E");
  EXPECT_EQ(shortcuts->register_shortcut(expense).error(),
            "there is no X11 display to grab keys on");
  EXPECT_FALSE(shortcuts->is_registered(expense));
}

}  // namespace
}  // namespace qm::platform
