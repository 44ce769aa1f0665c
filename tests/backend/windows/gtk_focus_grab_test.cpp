// A window keeps counting as focused while another X client holds the keyboard grab, as it
// does while a global shortcut is down, and stops once another window is activated.
#include <gtest/gtest.h>

#include "gtk_test_support.h"
// Last: its macros clash with names in the headers above.
#include <X11/Xlib.h>

namespace qm::platform::gtk::testing {
namespace {

using namespace std::chrono_literals;

TEST(GtkWindows, AKeyboardGrabElsewhereLeavesTheActiveWindowFocused) {
  auto* w = platform().windows.create_window(
      {.label = "grabbed", .title = "Grabbed", .size = {300, 200}});
  ASSERT_TRUE(w);
  w->focus();
  ASSERT_TRUE(run_until([&] { return w->is_focused(); }, 20s));

  // Another connection, as the global-shortcut listener or another program has.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_TRUE(other);
  ASSERT_EQ(XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync,
                          CurrentTime),
            GrabSuccess);
  XSync(other, False);
  // The focus events of the grab have reached this program and been handled; the pause is for
  // the window manager's answer to them.
  input_handled();
  pump(500ms);
  EXPECT_TRUE(w->is_focused()) << "the grab took the focus away";
  XUngrabKeyboard(other, CurrentTime);
  XCloseDisplay(other);
  input_handled();
  pump(200ms);  // as above
  EXPECT_TRUE(w->is_focused());

  auto* next =
      platform().windows.create_window({.label = "next", .title = "Next", .size = {300, 200}});
  ASSERT_TRUE(next);
  next->focus();
  ASSERT_TRUE(run_until([&] { return next->is_focused(); }, 20s));
  EXPECT_TRUE(run_until([&] { return !w->is_focused(); }, 20s));
  next->destroy();
  w->destroy();
}

}  // namespace
}  // namespace qm::platform::gtk::testing
