/*
 * Checks the small functions that read or change one tab, found by its label, in the browser's
 * window records. They cover zoom steps, the detection of upgrade loops, and the resets, prompts
 * and counts that go with navigation. Most tests use OneWindow, change a tab through the function
 * under test and read it back as a copy. A label that names no tab must give an empty or false
 * result and change nothing.
 */
#include "browser/windows/window_tab_updates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../browser/browser_fixture.h"
#include "browser/model/browser.h"
#include "browser/tabs/tabs.h"

namespace qm::browser {
namespace {

using std::chrono::milliseconds;
using testing::BrowserFixture;
using testing::window_with;

// A browser with one window ("browser-1") whose tabs are "btab-1-2", "btab-1-3", ...
struct OneWindow {
  // b is built from f.env(), so f has to stay declared before b below.
  explicit OneWindow(const std::vector<std::string>& urls) : b(f.env()) {
    b.windows.lock()->emplace("browser-1", window_with(1, urls));
  }
  // Returns a copy made under the lock; call it again after a change, since an earlier copy does
  // not follow.
  Tab tab(std::size_t i) { return b.windows.lock()->at("browser-1").tabs.at(i); }
  BrowserFixture f;
  Browser b;
};

// The sum is rounded to a tenth and held between 0.3 and 3.0: 1.0 - 0.25 is 0.75 and becomes 0.8.
// A step of zero, also negative zero, resets to 1.0, and so does a value that is not a number.
TEST(TabZoom, Steps) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double zoom;
    double delta;
    double want;
  } cases[] = {
      {1.0, 0.1, 1.1},  {1.1, 0.1, 1.2},  {1.2, 0.1, 1.3},   {0.3, -0.1, 0.3}, {3.0, 0.1, 3.0},
      {2.5, 0.0, 1.0},  {0.3, -0.0, 1.0}, {1.0, -0.25, 0.8}, {1.0, 0.05, 1.1}, {1.0, 5.0, 3.0},
      {1.0, -5.0, 0.3}, {nan, 0.1, 1.0},  {1.0, nan, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(next_zoom(c.zoom, c.delta), c.want) << c.zoom << " + " << c.delta;
  }
}

TEST(TabZoom, StoresEachStepWithoutDrift) {
  OneWindow w({"https://a.test/"});
  for (double want : {1.1, 1.2, 1.3}) {
    // Pairs are compared exactly here. Plain adding of 0.1 would give 1.2000000000000002 at the
    // second step, so the rounded value has to be the one stored.
    EXPECT_EQ(set_tab_zoom(w.b, "btab-1-2", 0.1), std::pair(true, want));
  }
  EXPECT_EQ(w.tab(0).zoom, 1.3);
  // The false tells a missing tab from a real zoom; the 0.0 beside it is no usable value.
  EXPECT_EQ(set_tab_zoom(w.b, "btab-1-9", 0.1), std::pair(false, 0.0));
  EXPECT_EQ(set_tab_zoom(w.b, "btab-2-2", 0.1), std::pair(false, 0.0));
}

// Upgrade attempts on one tab, at times from a fixed start: the third of one site within 20 s
// loops; attempts 20 s old no longer count; other sites count apart.
TEST(TabUpgradeAttempts, Table) {
  struct Step {
    int at_ms;
    std::string site;
    bool want;
  };
  struct Case {
    std::string name;
    // The steps of a case build on each other. In the row for 20 s, the attempt at 0 is gone by
    // 20000 and the one at 1 by 20001, so two are left each time. The attempt at 20002 is then the
    // third and loops.
    std::vector<Step> steps;
  } cases[] = {
      {"third within 20 s loops",
       {{0, "a.test", false},
        {1000, "a.test", false},
        {2000, "a.test", true},
        {3000, "a.test", true}}},
      {"other sites count apart",
       {{0, "a.test", false},
        {1, "b.test", false},
        {2, "a.test", false},
        {3, "b.test", false},
        {4, "b.test", true}}},
      {"20 s old is dropped",
       {{0, "a.test", false},
        {1, "a.test", false},
        {20000, "a.test", false},
        {20001, "a.test", false},
        {20002, "a.test", true}}},
      {"just under 20 s still counts",
       {{0, "a.test", false}, {1, "a.test", false}, {19999, "a.test", true}}},
      {"after a pause it starts again",
       {{0, "a.test", false}, {1, "a.test", false}, {2, "a.test", true}, {40000, "a.test", false}}},
  };
  // A fixed time one hour into the clock keeps the test free of real time, and going back 20 s
  // from the first step stays above zero.
  const auto start = std::chrono::steady_clock::time_point(std::chrono::hours(1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneWindow w({"http://a.test/"});
    for (const Step& s : c.steps) {
      EXPECT_EQ(note_upgrade_attempt(w.b, "btab-1-2", s.site, start + milliseconds(s.at_ms)),
                s.want)
          << s.at_ms;
    }
  }
  OneWindow w({"http://a.test/"});
  // No value, as opposed to false, tells that the tab does not exist. The attempt must not be
  // noted on the other tab either.
  EXPECT_EQ(note_upgrade_attempt(w.b, "btab-1-3", "a.test", start), std::nullopt);
  EXPECT_TRUE(w.tab(0).upgrade_attempts.empty());
}

TEST(TabNavigationReset, KeepsCountsOnlyForTheSameUrl) {
  struct Case {
    std::string current;
    std::string new_site;
    std::string new_url;
    // The counts are kept only if both the site and the full address are unchanged; a new path on
    // the same site resets them.
    bool keeps;
  } cases[] = {
      {"https://a.test/x", "a.test", "https://a.test/x", true},
      {"https://www.a.test/x", "a.test", "https://www.a.test/x", true},
      {"https://a.test/x", "a.test", "https://a.test/y", false},
      {"https://a.test/x", "b.test", "https://a.test/x", false},
      {"about:blank", "", "about:blank", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current + " to " + c.new_url);
    OneWindow w({c.current});
    {
      // The lock is held for this block only and is released before the reset works on the same
      // windows.
      auto windows = w.b.windows.lock();
      Tab& t = windows->at("browser-1").tabs[0];
      t.ads = 5;
      t.trackers = 6;
      t.prompt = TabPrompt{"a.test", "camera"};
    }
    reset_tab_for_navigation(w.b, "btab-1-2", c.new_site, c.new_url);
    const Tab t = w.tab(0);
    // The prompt goes in every row, also where the counts are kept.
    EXPECT_EQ(t.prompt, std::nullopt);
    EXPECT_EQ(std::pair(t.ads, t.trackers), c.keeps ? std::pair(5u, 6u) : std::pair(0u, 0u));
  }
}

TEST(TabUpdates, ReadAndWriteTheNamedTabOnly) {
  OneWindow w({"https://a.test/", "https://b.test/"});
  {
    auto windows = w.b.windows.lock();
    Tab& t = windows->at("browser-1").tabs[1];
    t.title = "B";
    t.loading = false;
    t.ads = 7;
    t.trackers = 8;
  }
  EXPECT_EQ(tab_loading(w.b, "btab-1-3"), false);
  EXPECT_EQ(tab_counts(w.b, "btab-1-3"), std::pair(7u, 8u));

  // The caller gives only the site; the kind becomes "drm". A second call replaces the prompt
  // instead of adding another.
  set_tab_prompt(w.b, "btab-1-3", "b.test");
  EXPECT_EQ(w.tab(1).prompt, (TabPrompt{"b.test", "drm"}));
  set_tab_prompt(w.b, "btab-1-3", "c.test");
  EXPECT_EQ(w.tab(1).prompt, (TabPrompt{"c.test", "drm"}));
  clear_tab_prompt(w.b, "btab-1-3");
  EXPECT_EQ(w.tab(1).prompt, std::nullopt);

  // The address changes at once, and the old title is cleared so that it does not stand beside the
  // new address.
  start_tab_navigation(w.b, "btab-1-3", "https://c.test/");
  EXPECT_EQ(w.tab(1).url, "https://c.test/");
  EXPECT_EQ(w.tab(1).title, "");
  EXPECT_EQ(w.tab(1).loading, true);
  EXPECT_EQ(w.tab(0).url, "https://a.test/");

  // Labels that name no tab: none, and nothing changes.
  for (const char* label : {"btab-1-9", "btab-2-2", "browser-1", "btab-", "btab-x-2"}) {
    // The labels cover an unknown tab, an unknown window, a window's label, and two that lack
    // proper numbers. All of them have to be refused without an exception.
    SCOPED_TRACE(label);
    EXPECT_FALSE(tab_loading(w.b, label));
    EXPECT_EQ(tab_counts(w.b, label), std::nullopt);
    start_tab_navigation(w.b, label, "https://z.test/");
    set_tab_prompt(w.b, label, "z.test");
  }
  EXPECT_EQ(w.tab(0).url, "https://a.test/");
  EXPECT_EQ(w.tab(0).prompt, std::nullopt);
}

}  // namespace
}  // namespace qm::browser
