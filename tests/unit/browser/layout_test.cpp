/*
 * Checks the arithmetic that splits a window's content area between the browser's chrome and the
 * active tab, and the size used when the window gives none. Both functions are called with plain
 * values, so no window is needed.
 */
#include "browser/windows/layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qm::browser {
namespace {

using platform::Rect;
using platform::Size;

// The tab starts at the rounded bar height and takes the rest: 816 - 84 = 732. An overlay enlarges
// only the chrome and leaves the tab where it was. With 90 px of content just 6 would remain, so
// the minimum of 50 applies and the tab reaches past the bottom edge.
TEST(BrowserLayout, ChromeOnTopAndTheActiveTabBelow) {
  struct Case {
    const char* name;
    Size content;
    double bar;
    bool overlay;
    Rect chrome;
    Rect tab;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"plain window", {1280, 816}, 84, false, {0, 0, 1280, 84}, {0, 84, 1280, 732}},
      {"overlay open: the chrome covers the area",
       {1280, 816},
       84,
       true,
       {0, 0, 1280, 816},
       {0, 84, 1280, 732}},
      {"90 px high with an 84 px bar: the tab keeps 50 px",
       {600, 90},
       84,
       false,
       {0, 0, 600, 84},
       {0, 84, 600, 50}},
      {"overlay open in a low window", {600, 90}, 84, true, {0, 0, 600, 90}, {0, 84, 600, 50}},
      {"a taller bookmarks bar", {800, 600}, 112.4, false, {0, 0, 800, 112}, {0, 112, 800, 488}},
      {"half pixels round away from zero",
       {800, 600},
       84.5,
       false,
       {0, 0, 800, 85},
       {0, 85, 800, 515}},
      {"no bar", {800, 600}, 0, false, {0, 0, 800, 0}, {0, 0, 800, 600}},
      {"a negative bar counts as none", {800, 600}, -40, false, {0, 0, 800, 0}, {0, 0, 800, 600}},
      {"not a number counts as none", {800, 600}, nan, false, {0, 0, 800, 0}, {0, 0, 800, 600}},
      {"infinity counts as none", {800, 600}, INFINITY, false, {0, 0, 800, 0}, {0, 0, 800, 600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BrowserLayout got = browser_layout(c.content, c.bar, c.overlay);
    EXPECT_EQ(got.chrome, c.chrome);
    EXPECT_EQ(got.tab, c.tab);
  }
}

// One zero side discards the whole size: 0 by 700 becomes 1280 by 840, not 1280 by 700.
TEST(BrowserLayout, ContentSizeFallsBackWhenTheWindowCannotSay) {
  struct Case {
    std::optional<Size> content;
    Size want;
  };
  const Case cases[] = {
      {Size{1000, 700}, {1000, 700}},
      {std::nullopt, {1280, 840}},
      {Size{0, 700}, {1280, 840}},
      {Size{1000, 0}, {1280, 840}},
  };
  for (const Case& c : cases) EXPECT_EQ(layout_content_size(c.content), c.want);
}

}  // namespace
}  // namespace qm::browser
