/*
 * Keeps each tab's content filters, script switch and cookie blocking in step with the site it
 * shows, and takes in the reports its page posts. attach_tab makes the tab's entry in tabs_, and
 * navigations, reports and new filter lists act only on tabs that have one. Each document's
 * response renews the report budget and the key, and receive lets a report through only with that
 * key, save for the self-test's probe. Failed requests are judged into the tab's counts, or wait
 * in its entry until the service has lists, and changed counts reach the window through a
 * throttle.
 */
#include "browser/tabs/tab_shields.h"

#include <utility>

#include "browser/model/browser.h"
#include "browser/model/labels.h"
#include "browser/navigation/tab_steps.h"
#include "browser/settings/site_lookup.h"
#include "browser/tabs/tabs.h"
#include "browser/windows/window_tab_updates.h"
#include "platform/event_loop.h"
#include "platform/window.h"
#include "util/crypto.h"
#include "util/encoding.h"

namespace qm::browser {

namespace {

// A tab for which no window answer can be had counts as not private.
bool tab_private(Browser& b, const std::string& tab) {
  return tab_steps::window_private(b, tab).value_or(false);
}

shields::RuleGroups groups_of(Browser& b, const std::string& tab, const std::string& url) {
  return shields::rule_groups_for_level(site_level(b, site_host(url), tab_private(b, tab)));
}

// The site's "Block scripts" switch and cookie choice, while its shields are on.
void apply_site_choices(Browser& b, platform::WebView& view, const std::string& tab,
                        const std::string& url) {
  // With shields off both choices are lifted: scripts run even where scripts_blocked is set, and
  // no cookies are blocked. With shields on, a cookie choice other than "all" still blocks
  // third-party cookies.
  const std::string host = site_host(url);
  const bool is_private = tab_private(b, tab);
  const bool on = site_level(b, host, is_private) != "off";
  const Site site = site_settings(b, host, is_private);
  view.set_page_scripts_enabled(!(on && site.scripts_blocked));
  using Cookies = platform::BlockedCookies;
  view.set_blocked_cookies(!on                     ? Cookies::none
                           : site.cookies == "all" ? Cookies::all
                                                   : Cookies::third_party);
}

}  // namespace

TabShields::TabShields(shields::ShieldsService& service, shields::ContentFilters& filters, Now now)
    : service_(service),
      filters_(filters),
      subscription_(filters_.subscribe([this] { filters_changed(); })),
      now_(std::move(now)) {}

TabShields::~TabShields() {
  // The callback holds a bare `this`, so it must be withdrawn before the members it walks are
  // destroyed.
  filters_.unsubscribe(subscription_);
}

void TabShields::init_shields() {
  service_.init_shields();
}

void TabShields::attach_tab(BrowserUi& ui, platform::WebView& view, const std::string& tab) {
  // Kept because filters_changed is called without a BrowserUi and needs one to find the views.
  ui_ = &ui;
  view.set_page_message_receiver(
      kShieldsMessageName, [this, &ui, tab](const std::string& text) { receive(ui, tab, text); });
  TabState& state = tabs_[tab];
  // create_tab leaves the view's own address empty for web pages, so the tab's record is asked
  // first and the view only when there is no record.
  const std::string url = tab_url(ui.browser, tab).value_or(view.url());
  apply_groups(view, state, groups_of(ui.browser, tab, url));
  apply_site_choices(ui.browser, view, tab, url);
}

void TabShields::main_frame_navigation(BrowserUi& ui, platform::WebView& view,
                                       const std::string& tab, const std::string& url,
                                       bool response) {
  auto it = tabs_.find(tab);
  if (it == tabs_.end()) return;
  TabState& state = it->second;
  apply_groups(view, state, groups_of(ui.browser, tab, url));
  apply_site_choices(ui.browser, view, tab, url);
  // Until the response the old page is still in place, so its key, budget and waiting requests
  // stay valid for it.
  if (!response) return;
  state.budget.reset();
  state.unjudged.clear();  // the page they were blocked on is gone
  // No random source: an empty key, which no report is taken with.
  const auto bytes = util::random_bytes(16);
  state.key = bytes ? util::hex_lower(*bytes) : std::string();
}

// Read it after main_frame_navigation has handled the response, as that makes the key. An unknown
// tab, or one without a response so far, gives an empty string.
std::string TabShields::page_key(const std::string& tab) const {
  auto it = tabs_.find(tab);
  return it == tabs_.end() ? std::string() : it->second.key;
}

void TabShields::tab_closed(const std::string& tab) {
  tabs_.erase(tab);
}

void TabShields::filters_changed() {
  if (!ui_) return;  // no tab yet
  for (auto& [tab, state] : tabs_) {
    if (!state.groups) continue;
    if (platform::WebView* view = ui_->app.platform.windows.web_view(tab)) {
      view->set_content_filters(filters_.filters_for(*state.groups));
    }
  }
  // A rebuild's lists land after its engines.
  judge_unjudged();
}

void TabShields::judge_unjudged() {
  if (!has_unjudged_ || !ui_ || !service_.lists_version()) return;
  // The flag is cleared and the lists are moved out before anything is judged, because
  // failed_request calls back here while the flag is set and may add to a tab's list again.
  has_unjudged_ = false;
  std::vector<std::pair<std::string, std::vector<FailedRequest>>> waiting;
  for (auto& [tab, state] : tabs_) {
    if (!state.unjudged.empty()) waiting.emplace_back(tab, std::exchange(state.unjudged, {}));
  }
  for (const auto& [tab, requests] : waiting) {
    for (const FailedRequest& r : requests) failed_request(*ui_, tab, r);
  }
}

void TabShields::probe_asked(const std::string& tab) {
  // Lets one probe through: receive clears the flag when it takes the answer.
  if (auto it = tabs_.find(tab); it != tabs_.end()) it->second.probe_asked = true;
}

void TabShields::apply_groups(platform::WebView& view, TabState& state,
                              shields::RuleGroups groups) {
  // groups has no value until the first call, so a new tab gets its filters at once; later only a
  // change of groups reaches the view.
  if (state.groups == groups) return;
  state.groups = groups;
  view.set_content_filters(filters_.filters_for(groups));
}

void TabShields::receive(BrowserUi& ui, const std::string& tab, const std::string& text) {
  auto it = tabs_.find(tab);
  if (it == tabs_.end()) return;
  const auto keyed = parse_keyed_page_report(text);
  if (!keyed) return;
  const PageReport* report = &keyed->report;
  // The probe answers the self-test's own ask; every other report needs the current page's key.
  if (std::holds_alternative<ProbeReport>(*report)) {
    if (!it->second.probe_asked) return;  // takes nothing of the page's budget
  } else if (it->second.key.empty() || keyed->key != it->second.key) {
    return;
  }
  // Asked after the key check, so that messages without the page's key cannot use up the budget of
  // its own reports.
  if (!it->second.budget.admit(*report)) return;
  if (const auto* r = std::get_if<FailedRequest>(&*report)) return failed_request(ui, tab, *r);
  if (const auto* r = std::get_if<DrmReport>(&*report)) return drm_report(ui, tab, *r);
  if (const auto* r = std::get_if<ProbeReport>(&*report)) {
    it->second.probe_asked = false;
    if (sink_) sink_->probe(tab, r->json);
  }
}

void TabShields::failed_request(BrowserUi& ui, const std::string& tab, const FailedRequest& r) {
  const auto window = window_label_of_tab(tab);
  const auto url = tab_url(ui.browser, tab);
  if (!window || !url) return;
  // The level of the site the tab shows, read before the windows lock (one lock at a time).
  const std::string level = site_level(ui.browser, site_host(*url), tab_private(ui.browser, tab));
  if (level == "off") return;
  if (!service_.lists_version()) {
    auto it = tabs_.find(tab);
    // At most 256 requests wait for each tab; the 257th is dropped and never counted.
    if (it != tabs_.end() && it->second.unjudged.size() < kMaxUnjudged) {
      it->second.unjudged.push_back(r);
      has_unjudged_ = true;
    }
    return;
  }
  if (has_unjudged_) judge_unjudged();  // those blocked before come first
  bool moved = false;
  {
    auto windows = ui.browser.windows.lock();
    auto w = windows->find(*window);
    if (w == windows->end()) return;
    for (Tab& t : w->second.tabs) {
      if (t.id == tab) moved = count_failed_request(t, level, r, service_);
    }
  }
  // Pushed outside the block above, when the windows lock has been released.
  if (moved) counters_changed(ui, *window);
}

void TabShields::drm_report(BrowserUi& ui, const std::string& tab, const DrmReport& r) {
  // The sink gets every event, with the key system after a space if there is one; only "denied"
  // and "fail" go on to set the tab's prompt.
  if (sink_) sink_->drm_event(tab, r.key_system.empty() ? r.event : r.event + " " + r.key_system);
  if (r.event != "denied" && r.event != "fail") return;
  const auto window = window_label_of_tab(tab);
  const auto url = tab_url(ui.browser, tab);
  if (!window || !url) return;
  set_tab_prompt(ui.browser, tab, site_host(*url));
  ui.browser.env.host.push_chrome_state(ui.browser, *window);
}

void TabShields::counters_changed(BrowserUi& ui, const std::string& window) {
  // No value means this change gets no push of its own, zero means push at once, and any other
  // count becomes a timer that ends in push_now, which also tells the throttle that the push took
  // place.
  const auto wait = pushes_[window].changed(now_());
  if (!wait) return;
  if (wait->count() == 0) {
    ui.browser.env.host.push_chrome_state(ui.browser, window);
    return;
  }
  ui.app.platform.loop.add_timer(static_cast<unsigned>(wait->count()), false,
                                 [this, &ui, window] { push_now(ui, window); });
}

void TabShields::push_now(BrowserUi& ui, const std::string& window) {
  pushes_[window].pushed(now_());
  ui.browser.env.host.push_chrome_state(ui.browser, window);
}

}  // namespace qm::browser
