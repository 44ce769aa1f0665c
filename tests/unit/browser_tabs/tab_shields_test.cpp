/*
 * Checks how shields follow the page in a tab. A response for the top document picks the content
 * filters, script switch and cookie rule of its site and starts a new page load with a new key and
 * report budget. Messages posted by the page count only with the current key, a known shape and
 * budget left, and then by the service's verdict on the request. Counts land in the shared browser
 * state and reach the chrome through a throttle. The fixture moves the throttle's clock and the
 * event loop together, so a test controls both.
 */
#include "browser/tabs/tab_shields.h"

#include <gtest/gtest.h>

#include "browser/model/labels.h"
#include "browser/opening/browser_windows.h"
#include "browser/selftest/probe_tables.h"
#include "browser/tabs/tabs.h"
#include "browser/windows/window_tab_updates.h"
#include "browser_ui_fixture.h"
#include "support/fake_content_filters.h"

namespace qm::browser {
namespace {

using namespace std::chrono_literals;

// Blocks by host: "tracker.test" for the privacy lists, "ads.test" for the ads lists.
class VerdictByHost final : public shields::UnavailableShieldsService {
 public:
  // Counts every call, so a test sees how often shields were asked to start and not whether they
  // are running.
  void init_shields() override { ++started; }
  shields::RequestVerdict decide_request(const shields::PageRequest& r) override {
    // Logged before the verdict, so an empty list proves that no request was put to the service at
    // all.
    sources.push_back(r.source_url);
    if (r.url.find("tracker.test") != std::string::npos) return shields::RequestVerdict::kTracker;
    if (r.url.find("ads.test") != std::string::npos) return shields::RequestVerdict::kAd;
    return shields::RequestVerdict::kAllowed;
  }
  std::optional<std::string> lists_version() override { return version; }
  std::optional<std::string> version = "1";  // none: the engines are not built yet
  int started = 0;
  std::vector<std::string> sources;
};

std::string failed(const std::string& url) {
  // "p" is the page's own claim about where it is. If it were used for the verdict, it would show
  // up in `sources`.
  return R"({"u":")" + url + R"(","t":"image","p":"https://claims.to.be/elsewhere"})";
}

// The report with the member "k" first.
std::string keyed(std::string text, const std::string& key) {
  // The key goes in right after the brace, so {"u":1} with the key ab becomes {"k":"ab","u":1}.
  // Text that does not begin as an object with a member passes unchanged, which lets a test send
  // plain rubbish.
  if (text.starts_with("{\"")) text.insert(1, R"("k":")" + key + R"(",)");
  return text;
}

class TabShieldsTest : public testing::BrowserUiTest {
 protected:
  TabShieldsTest() {
    // The clock is read through `now`, so time for the throttle stands still until a test moves
    // it.
    shields = std::make_shared<TabShields>(service, filters, [this] { return now; });
    shields->set_report_sink(selftest::probe_table_sink());
    ui.shields = shields;
    browser.sites.lock()->insert({"plain.test", Site{.shields = "off"}});
    browser.sites.lock()->insert({"strong.test", Site{.shields = "aggressive"}});
  }
  // The windows' record holds the tab shields too: they go before the filters they listen to.
  ~TabShieldsTest() override {
    // `ui` belongs to the base fixture and would keep its reference after `filters`, a member
    // here, is gone. Both references are dropped for that reason.
    ui.shields = std::make_shared<BrowserShields>();
    shields.reset();
  }

  // A window on `url`; its one tab, whose first page has answered.
  std::string tab_on(const std::string& url) {
    window = *create_browser_window(ui, false, url);
    // Answers for the first page, so the tab has a page key before a test posts anything.
    return respond(tabs(window).at(0));
  }
  // The top document's response arrives again: a new page load with a new key.
  std::string respond(const std::string& tab) {
    view(tab)->simulate_navigation(view(tab)->url(), true);
    return tab;
  }
  // As the tab's own scripts send it: with the key of its current page.
  bool post(const std::string& tab, const std::string& text) {
    return post_keyed(tab, text, shields->page_key(tab));
  }
  bool post_keyed(const std::string& tab, const std::string& text, const std::string& key) {
    // True means that a handler took the message, not that it counted: refused shapes return true
    // as well.
    return view(tab)->post_page_message(kShieldsMessageName, keyed(text, key));
  }
  std::size_t pushes_of(const std::string& w) {
    // The list holds one window label for each push, so counting a label gives that window's
    // pushes.
    const auto all = pushes();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), w));
  }
  void advance(std::chrono::milliseconds ms) {
    // The clock moves before the loop, so a timer that fires in this step already sees the new
    // time.
    now += ms;
    f.window_side.loop.advance(static_cast<unsigned>(ms.count()));
  }

  VerdictByHost service;
  qm::testing::FakeContentFilters filters;
  PushThrottle::Clock::time_point now = PushThrottle::Clock::time_point{} + 100s;
  std::shared_ptr<TabShields> shields;
  std::string window;
};

using Filters = std::vector<std::string>;

TEST_F(TabShieldsTest, OnlyTheTopDocumentSwitchesTheTabsFiltersToItsSitesLevel) {
  const std::string tab = tab_on("https://strong.test/");
  // The default level has the network and cosmetic groups, aggressive adds annoyances, and off has
  // none. The prefix tells which compiled lists the filters come from.
  EXPECT_EQ(view(tab)->content_filters, (Filters{"g1-network", "g1-cosmetic", "g1-annoyances"}))
      << "from the first document on";
  struct Step {
    const char* url;
    std::optional<bool> main_frame;
    Filters filters;
  };
  // The order matters: the frame and the unsure row expect the filters of the row before, although
  // their site has shields off. The next row loads that same site as the top document and does
  // clear them.
  const Step steps[] = {
      {"https://news.test/", true, {"g1-network", "g1-cosmetic"}},
      {"https://plain.test/frame", false, {"g1-network", "g1-cosmetic"}},             // an iframe
      {"https://www.plain.test/maybe", std::nullopt, {"g1-network", "g1-cosmetic"}},  // unsure
      {"https://www.plain.test/", true, {}},
      {"https://strong.test/", true, {"g1-network", "g1-cosmetic", "g1-annoyances"}},
  };
  for (const Step& s : steps) {
    view(tab)->simulate_navigation(s.url, s.main_frame);
    EXPECT_EQ(view(tab)->content_filters, s.filters) << s.url;
  }
  // New compiled lists reach every tab with its own groups.
  const std::string other = *create_tab(ui, window, "https://news.test/", false);
  // The last step left the first tab on the aggressive site, so it must get three new groups while
  // the other tab gets two.
  filters.change("g2-");
  EXPECT_EQ(view(tab)->content_filters, (Filters{"g2-network", "g2-cosmetic", "g2-annoyances"}));
  EXPECT_EQ(view(other)->content_filters, (Filters{"g2-network", "g2-cosmetic"}));
}

// "Block scripts" and the cookie choice act on the tab with its top document's site, while that
// site's shields are on.
TEST_F(TabShieldsTest, TheSitesScriptAndCookieChoicesFollowTheTopDocument) {
  // The two sites make the same script and cookie choices and differ in that the second has its
  // shields off.
  browser.sites.lock()->insert({"quiet.test", Site{.cookies = "all", .scripts_blocked = true}});
  browser.sites.lock()->insert(
      {"open.test", Site{.shields = "off", .cookies = "all", .scripts_blocked = true}});
  using Cookies = platform::BlockedCookies;
  const std::string tab = tab_on("https://quiet.test/");
  EXPECT_FALSE(view(tab)->page_scripts_enabled()) << "from the first document on";
  EXPECT_EQ(view(tab)->blocked_cookies, Cookies::all);
  struct Step {
    const char* url;
    std::optional<bool> main_frame;
    bool scripts;
    Cookies cookies;
  };
  // With shields off, scripts run and no cookies are blocked, whatever else the site has stored.
  // The row after it shows that the default cookie rule returns with the next site.
  const Step steps[] = {
      {"https://news.test/", true, true, Cookies::third_party},
      {"https://quiet.test/frame", false, true, Cookies::third_party},  // an iframe
      {"https://www.quiet.test/", true, false, Cookies::all},
      {"https://open.test/", true, true, Cookies::none},
      {"https://news.test/", true, true, Cookies::third_party},
  };
  for (const Step& st : steps) {
    view(tab)->simulate_navigation(st.url, st.main_frame);
    EXPECT_EQ(view(tab)->page_scripts_enabled(), st.scripts) << st.url;
    EXPECT_EQ(view(tab)->blocked_cookies, st.cookies) << st.url;
  }
}

TEST_F(TabShieldsTest, FailedRequestsCountForTheReceivingTabAtItsSitesLevel) {
  const std::string tab = tab_on("https://news.test/story");
  const std::string quiet = respond(*create_tab(ui, window, "https://plain.test/", false));
  const auto handlers = view(tab)->page_message_handlers();
  // Without this registration a posted message would reach nobody, and the rows that expect no
  // change would prove nothing.
  EXPECT_NE(std::find(handlers.begin(), handlers.end(), kShieldsMessageName), handlers.end());
  struct Row {
    std::string tab_is;  // "tab" or "quiet"
    std::string text;
    std::uint32_t ads, trackers;  // of that tab afterwards
  };
  // The counts are running totals: the first row adds a tracker, the second an ad, and the rows
  // after them must leave both as they are.
  const std::vector<Row> rows = {
      {"tab", failed("https://tracker.test/p.gif"), 0, 1},
      {"tab", failed("https://ads.test/a.png"), 1, 1},
      {"tab", failed("https://cdn.test/x.png"), 1, 1},
      {"tab", R"({"u":"https://ads.test/b","t":"image","p":"x","extra":1})", 1, 1},  // bad shape
      {"tab", "not json", 1, 1},
      {"quiet", failed("https://ads.test/a.png"), 0, 0},  // level "off"
  };
  for (const Row& r : rows) {
    const std::string& t = r.tab_is == "tab" ? tab : quiet;
    EXPECT_TRUE(post(t, r.text));
    EXPECT_EQ(tab_counts(browser, t), std::pair(r.ads, r.trackers)) << r.text;
  }
  // Three of the six rows get as far as a verdict: the tracker, the ad and the allowed request.
  EXPECT_EQ(service.sources, (std::vector<std::string>(3, "https://news.test/story")))
      << "judged against the tab's URL, never the page's word, and never at \"off\"";
}

// A restored page loads on the stored lists before the engines are built: what they blocked
// is counted once the engines are, and only for the page it was blocked on.
TEST_F(TabShieldsTest, RequestsBlockedBeforeTheEnginesAreBuiltCountOnceTheyAre) {
  // Has to come before the first tab, so that the pages load while there is nothing to judge with.
  service.version.reset();
  const std::string tab = tab_on("https://news.test/story");
  const std::string moved = respond(*create_tab(ui, window, "https://films.test/", false));
  const std::string quiet = respond(*create_tab(ui, window, "https://plain.test/", false));
  post(tab, failed("https://tracker.test/p.gif"));
  post(tab, failed("https://ads.test/a.png"));
  post(moved, failed("https://ads.test/b.png"));
  post(quiet, failed("https://ads.test/c.png"));
  EXPECT_EQ(tab_counts(browser, tab), std::pair(0u, 0u));
  // A change of lists makes shields try the waiting requests again. Without engines they must be
  // neither judged nor thrown away.
  filters.change("g2-");  // lists landed, engines still missing: nothing to judge with
  EXPECT_EQ(tab_counts(browser, tab), std::pair(0u, 0u));
  EXPECT_TRUE(service.sources.empty());
  respond(moved);  // its next page starts from nothing

  service.version = "1";
  // The two requests of the first tab are judged now and give one ad and one tracker.
  filters.change("g3-");
  EXPECT_EQ(tab_counts(browser, tab), std::pair(1u, 1u));
  EXPECT_EQ(tab_counts(browser, moved), std::pair(0u, 0u));
  EXPECT_EQ(tab_counts(browser, quiet), std::pair(0u, 0u)) << "shields off on its site";
  filters.change("g4-");
  EXPECT_EQ(tab_counts(browser, tab), std::pair(1u, 1u)) << "each counted once";
  // Two verdicts in all: the request of the page that was left went with it, and the one from the
  // site with shields off was not put to the service.
  EXPECT_EQ(service.sources.size(), 2u);
}

// Only the tab's own scripts in its current page know the key: a frame of another site, a page
// load before this one and another tab cannot count or raise anything.
TEST_F(TabShieldsTest, OnlyReportsWithTheCurrentPagesKeyCount) {
  const std::string tab = tab_on("https://www.films.test/watch");
  const std::string other = respond(*create_tab(ui, window, "https://news.test/", false));
  const std::string first = shields->page_key(tab);
  EXPECT_EQ(first.size(), 32u);
  EXPECT_NE(first, shields->page_key(other));
  const std::string denied = R"({"drm":"denied","ks":"com.widevine.alpha","d":""})";
  // Four ways to lack the right key: an empty one, none at all, another tab's, and a made-up one.
  // Neither a count nor a prompt may come of them.
  post_keyed(tab, failed("https://ads.test/none"), "");
  view(tab)->post_page_message(kShieldsMessageName, failed("https://ads.test/bare"));
  post_keyed(tab, failed("https://ads.test/theirs"), shields->page_key(other));
  post_keyed(tab, denied, "0123");
  EXPECT_EQ(tab_counts(browser, tab), std::pair(0u, 0u));
  EXPECT_FALSE(record(tab)->prompt.has_value());

  // The address stays the same, so a change of key shows that it belongs to the page load and not
  // to the site.
  respond(tab);
  EXPECT_NE(shields->page_key(tab), first);
  post_keyed(tab, failed("https://ads.test/stale"), first);
  EXPECT_EQ(tab_counts(browser, tab), std::pair(0u, 0u)) << "the page before this one";
  // The same kinds of message with the right key do count and raise the prompt, so it was the key
  // that stopped them before.
  post(tab, failed("https://ads.test/own"));
  post(tab, denied);
  EXPECT_EQ(tab_counts(browser, tab), std::pair(1u, 0u));
  EXPECT_TRUE(record(tab)->prompt.has_value());
}

TEST_F(TabShieldsTest, CounterChangesReachTheChromeAtMostTwiceASecond) {
  const std::string tab = tab_on("https://news.test/");
  // Opening the window and loading the page may push too, so the pushes are counted from here.
  const std::size_t before = pushes_of(window);
  post(tab, failed("https://ads.test/1"));
  EXPECT_EQ(pushes_of(window), before + 1) << "the first change at once";
  advance(100ms);
  post(tab, failed("https://ads.test/2"));
  post(tab, failed("https://ads.test/3"));
  EXPECT_EQ(pushes_of(window), before + 1) << "later ones wait for the half second";
  // 100 + 399 makes 499 ms since the first push, one short of the half second; the next
  // millisecond releases the waiting changes.
  advance(399ms);
  EXPECT_EQ(pushes_of(window), before + 1);
  advance(1ms);
  EXPECT_EQ(pushes_of(window), before + 2) << "gathered into one push";
  post(tab, failed("https://cdn.test/allowed"));
  advance(1s);
  EXPECT_EQ(pushes_of(window), before + 2) << "nothing counted, nothing pushed";
  EXPECT_EQ(tab_counts(browser, tab), std::pair(3u, 0u));
}

TEST_F(TabShieldsTest, APageReportsAtMostItsBudgetUntilTheNextTopDocument) {
  const std::string tab = tab_on("https://news.test/");
  // The "<=" sends one report more than the budget allows: 1001 go out and 1000 are counted.
  for (std::size_t i = 0; i <= PageReportBudget::kFailedRequests; ++i)
    post(tab, failed("https://tracker.test/" + std::to_string(i)));
  EXPECT_EQ(tab_counts(browser, tab), std::pair(0u, 1000u));
  view(tab)->simulate_navigation("https://news.test/", false);  // a frame: same page
  post(tab, failed("https://tracker.test/more"));
  EXPECT_EQ(tab_counts(browser, tab), std::pair(0u, 1000u));
  view(tab)->simulate_navigation("https://news.test/next", true);
  // The new document renews the budget but does not clear the tab's count here, so the total goes
  // on to 1001 and does not restart at 1.
  post(tab, failed("https://tracker.test/next"));
  EXPECT_EQ(tab_counts(browser, tab)->second, 1001u) << "a new document, a new budget";
}

TEST_F(TabShieldsTest, DrmEventsFillTheTableAndFailuresRaiseThePrompt) {
  const std::string tab = tab_on("https://www.films.test/watch");
  // The table of events outlives a single test and may hold entries under the same tab label, so
  // what was there before is noted and cut off below.
  const auto earlier = selftest::drm_events_of(tab);
  struct Row {
    const char* text;
    bool prompt;
  };
  const Row rows[] = {
      {R"({"drm":"access","ks":"com.widevine.alpha","d":""})", false},
      {R"({"drm":"challenge","ks":"","d":""})", false},
      {R"({"drm":"denied","ks":"com.widevine.alpha","d":"NotSupportedError"})", true},
  };
  for (const Row& r : rows) {
    // Clears the prompt of the row before, so each row shows its own effect.
    clear_tab_prompt(browser, tab);
    post(tab, r.text);
    const auto prompt = record(tab)->prompt;
    EXPECT_EQ(prompt.has_value(), r.prompt) << r.text;
    if (prompt) {
      EXPECT_EQ(*prompt, (TabPrompt{"films.test", "drm"}));
    }
  }
  auto events = selftest::drm_events_of(tab);
  events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(earlier.size()));
  // An entry is the event and the key system with a space between. With no key system the event
  // stands alone, and the error detail is left out.
  EXPECT_EQ(events, (std::vector<std::string>{"access com.widevine.alpha", "challenge",
                                              "denied com.widevine.alpha"}));
}

// The find bar's count is the engine's: a page's own "find" report reaches nothing.
TEST_F(TabShieldsTest, ProbesGoOnlyWhereTheyWereAskedForAndFindCountsNowhere) {
  const std::string tab = tab_on("https://news.test/");
  platform::fake::WebView* chrome = view(*chrome_label(window));
  // The chrome has already run scripts, so the check is that the "find" message adds none.
  const auto evals_before = chrome->evals.size();
  post(tab, R"({"find":3})");
  EXPECT_EQ(chrome->evals.size(), evals_before);

  const std::string other = respond(*create_tab(ui, window, "https://news.test/", false));
  const std::string probe = R"({"probe":{"title":"t"}})";
  post(other, probe);
  EXPECT_EQ(selftest::probe_of(other), std::nullopt) << "the probe step named no tab";
  // Permission is given per tab and has to come before the message: the same probe sent earlier
  // was dropped and not kept for later.
  ui.shields->probe_asked(other);
  post(other, probe);
  EXPECT_EQ(selftest::probe_of(other), std::optional<std::string>(R"({"title":"t"})"));
}

TEST_F(TabShieldsTest, ShieldsStartThroughTheServiceAndClosedTabsHearNothing) {
  const std::string tab = tab_on("https://news.test/");
  EXPECT_EQ(service.started, 1) << "the first window starts shields";
  create_browser_window(ui, false, "https://news.test/");
  EXPECT_EQ(service.started, 2) << "the service itself ignores later calls";
  EXPECT_EQ(ui.shields->service(), &service) << "the tabs reach the service";
  // Taken while the tab is open, so the messages below carry a key that was valid and can fail
  // only because of their tab.
  const std::string key = shields->page_key(tab);
  // Passed to shields directly, as a label without a tab has no view to post from. The second call
  // does the same for a tab that has just closed.
  shields->receive(ui, "btab-99-1", keyed(failed("https://ads.test/x"), key));
  close_tab_by_label(ui, tab);
  shields->receive(ui, tab, keyed(failed("https://ads.test/x"), key));
  EXPECT_TRUE(service.sources.empty());
}

}  // namespace
}  // namespace qm::browser
