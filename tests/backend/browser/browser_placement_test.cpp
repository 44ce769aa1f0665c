// What the browser places a new window by, on the real backend with a window manager: which
// window has the focus, its outer position and scale, and un-minimising an existing one.
#include <gtest/gtest.h>

#include <cmath>

#include "browser_test_support.h"

namespace qm::platform::gtk::testing {
namespace {

using namespace std::chrono_literals;

TEST(GtkBrowserPlacement, ANewWindowGoesWhereTheFocusedWindowsPositionSays) {
  auto* first = platform().windows.create_window(
      {.label = "browser-1", .title = "Quillmark Browser", .size = {600, 400}});
  ASSERT_NE(first, nullptr);
  first->set_position({100, 100});
  first->focus();
  ASSERT_TRUE(run_until(
      [&] {
        return first->is_focused() && first->position() == Point{100, 100};
      },
      20s))
      << first->position().x << "," << first->position().y;
  const double scale = first->scale_factor();
  EXPECT_EQ(scale, 1.0);  // the test display has no scaling
  const Point at{static_cast<int>(std::lround(first->position().x / scale)) + 28,
                 static_cast<int>(std::lround(first->position().y / scale)) + 28};
  auto* second = platform().windows.create_window({.label = "browser-2",
                                                   .title = "Quillmark Browser — Private",
                                                   .size = {600, 400},
                                                   .position = at});
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(run_until(
      [&] {
        return second->position() == Point{128, 128};
      },
      20s))
      << second->position().x << "," << second->position().y;
  // On the screen too, where the window manager put them.
  EXPECT_TRUE(run_until(
      [&] {
        const Point a = inner_origin(*first), b = inner_origin(*second);
        return b.x - a.x == 28 && b.y - a.y == 28;
      },
      20s))
      << inner_origin(*second).x - inner_origin(*first).x << ","
      << inner_origin(*second).y - inner_origin(*first).y;
  second->focus();
  ASSERT_TRUE(run_until([&] { return second->is_focused(); }, 20s));
  EXPECT_TRUE(run_until([&] { return !first->is_focused(); }, 20s));

  // Brought forward from the taskbar: un-minimised, shown and focused.
  first->minimize();
  ASSERT_TRUE(run_until([&] { return first->is_minimized(); }, 20s));
  first->unminimize();
  first->show();
  first->focus();
  EXPECT_TRUE(run_until([&] { return !first->is_minimized() && first->is_focused(); }, 20s));
  second->destroy();
  first->destroy();
}

}  // namespace
}  // namespace qm::platform::gtk::testing
