// The browser menu bar on the real backend: every accelerator reaches the menu handler even
// while a page's text field has the focus, and the editing keys go to the page, not the menu.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "browser/menu/browser_menu.h"
#include "browser_test_support.h"
#include "platform/key_combo.h"

namespace qm::platform::gtk::testing {
namespace {

using namespace std::chrono_literals;

// Real key presses go through the X display to a real window, and the ids the menu handler
// collects are compared with the menu's own accelerators. MenuWindow prepares the window, the page
// and the focus, and its clicks list is what both tests check. Keys go to whatever holds the
// focus, so that setup must finish before the first press. The call blocks until xdotool exits;
// the program handles the key only when a test next runs the loop.
void press(const std::string& keys) {
  const std::string cmd = "xdotool key --clearmodifiers " + keys;
  int status = 0;
  g_spawn_command_line_sync(cmd.c_str(), nullptr, nullptr, &status, nullptr);
}

// xdotool's name of a key combination.
std::string xdotool_keys(const KeyCombo& combo) {
  // Punctuation keys need the X keysym spelling. A single capital is lowered instead, as a capital
  // keysym makes xdotool hold shift by itself, and other names pass unchanged. So ctrl with "T"
  // gives "ctrl+t", and ctrl and shift with "BracketLeft" give "ctrl+shift+bracketleft".
  static const std::map<std::string, std::string> names = {{"Period", "period"},
                                                           {"Equal", "equal"},
                                                           {"Minus", "minus"},
                                                           {"BracketLeft", "bracketleft"},
                                                           {"BracketRight", "bracketright"},
                                                           {"Tab", "Tab"}};
  std::string out;
  if (combo.ctrl) out += "ctrl+";
  if (combo.alt) out += "alt+";
  if (combo.shift) out += "shift+";
  auto it = names.find(combo.key);
  if (it != names.end())
    out += it->second;
  else if (combo.key.size() == 1 && combo.key[0] >= 'A' && combo.key[0] <= 'Z')
    out += static_cast<char>(combo.key[0] - 'A' + 'a');
  else
    out += combo.key;
  return out;
}

struct MenuWindow {
  MenuWindow() {
    // The handler holds this and sits in the shared windows facility, so the destructor must clear
    // it before clicks goes away.
    platform().windows.set_menu_handler(
        [this](const std::string&, const std::string& id) { clicks.push_back(id); });
    auto bar = browser::build_browser_menu(
        "en", [](std::string_view, std::string_view en) { return std::string(en); });
    EXPECT_TRUE(bar.ok());
    window = platform().windows.create_window(
        {.label = "browser-menu", .title = "Browser menu", .size = {700, 400}});
    window->set_menu_bar(*bar);
    // The listener runs in the capture phase on window, ahead of the fields, and skips bare
    // Control and Shift. Ctrl+Shift+Z is recorded as "c-Z", since shift changes e.key to the
    // capital.
    app_pages()["localhost/fields.html"] = {
        "<input id=a value=copied autofocus><input id=b><textarea id=c></textarea>"
        "<script>window.keys=[];addEventListener('keydown',e=>{if(e.key!='Control'&&e.key!='Shift')"
        "keys.push((e.ctrlKey?'c-':'')+e.key)},true)</script>"};
    view = window->add_web_view({.label = "browser-menu-v", .data = DataStore::ephemeral});
    EXPECT_TRUE(load(*view, "qmapp://localhost/fields.html"));
    // The window has to be active before focus inside it counts for key presses, hence the wait
    // between the two focus calls.
    window->focus();
    EXPECT_TRUE(run_until([&] { return window->is_focused(); }, 20s));
    view->focus();
    EXPECT_TRUE(page_focused(*view));
  }
  ~MenuWindow() {
    platform().windows.set_menu_handler({});
    window->destroy();
  }

  std::vector<std::string> clicks;
  platform::Window* window = nullptr;
  platform::WebView* view = nullptr;
};

TEST(GtkBrowserMenu, EveryAcceleratorReachesTheMenuHandlerOverAFocusedPage) {
  MenuWindow m;
  // Built again with the same arguments as in MenuWindow, to read the expected ids and
  // accelerators from.
  auto bar = browser::build_browser_menu(
      "en", [](std::string_view, std::string_view en) { return std::string(en); });
  ASSERT_TRUE(bar.ok());
  std::vector<std::string> want;
  for (const MenuItem& sub : *bar)
    for (const MenuItem& item : sub.children) {
      if (item.accelerator.empty()) continue;
      auto combo = parse_key_combo(item.accelerator, RepeatedModifiers::merged);
      ASSERT_TRUE(combo.ok()) << item.accelerator;
      SCOPED_TRACE(item.id + " " + xdotool_keys(*combo));
      // Added before the press, so its size is the click count to wait for: the third accelerator
      // waits for three clicks.
      want.push_back(item.id);
      press(xdotool_keys(*combo));
      ASSERT_TRUE(run_until([&] { return m.clicks.size() == want.size(); }, 20s));
      EXPECT_EQ(m.clicks.back(), item.id);
    }
  EXPECT_EQ(m.clicks, want);
}

TEST(GtkBrowserMenu, EditingKeysStayWithThePage) {
  MenuWindow m;
  screenshot("browser_menu_bar");
  // focus() returns undefined, so the comma expression supplies true as the result to check.
  ASSERT_TRUE(eval_json(*m.view, "(document.getElementById('c').focus(), true)").has_value());
  for (const char* keys : {"ctrl+z", "ctrl+shift+z", "ctrl+x", "ctrl+c", "ctrl+v", "ctrl+a"})
    press(keys);
  EXPECT_EQ(wait_for_json(*m.view, "window.keys.join(' ')", "\"c-z c-Z c-x c-c c-v c-a\""),
            "\"c-z c-Z c-x c-c c-v c-a\"");
  // An accelerator pressed after them reaches the menu, so they had their turn at it before; the
  // pause after a round trip through the page leaves time for one the page handed back late.
  press("ctrl+t");
  ASSERT_TRUE(run_until([&] { return !m.clicks.empty(); }, 20s));
  ASSERT_TRUE(round_trip(*m.view));
  pump(300ms);
  // Exactly one id: an editing key that had also reached the menu would have added another.
  EXPECT_EQ(m.clicks, std::vector<std::string>{"br:new_tab"});
  // The Edit menu open, for a person to see the keys beside its items.
  const Point o = inner_origin(*m.window);
  const std::string click = "xdotool mousemove --sync " + std::to_string(o.x + 52) + " " +
                            std::to_string(o.y + 10) + " click 1";
  int status = 0;
  g_spawn_command_line_sync(click.c_str(), nullptr, nullptr, &status, nullptr);
  ASSERT_TRUE(run_until([] { return menu_shown(); }, 20s));
  EXPECT_TRUE(painted(*m.view));
  screenshot("browser_menu_edit");
  // The menu is closed again before the destructor destroys its window.
  press("Escape");
  EXPECT_TRUE(run_until([] { return !menu_shown(); }, 20s));
}

}  // namespace
}  // namespace qm::platform::gtk::testing
