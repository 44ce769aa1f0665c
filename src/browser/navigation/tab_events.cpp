/*
 * Turns page loads into tab state and history, and permission requests into an answer taken from
 * the site's stored settings. What a later step needs is copied out of the tab record first, so
 * that history and the window refresh are reached after the windows lock is released. A request
 * with no stored answer is denied at once while a prompt is set; store_permission_answer saves the
 * person's choice for the next request.
 */
#include "browser/navigation/tab_events.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "browser/model/browser.h"
#include "browser/navigation/tab_steps.h"
#include "browser/pages/internal_pages.h"
#include "browser/settings/set_site.h"
#include "browser/settings/site_lookup.h"
#include "platform/opener.h"
#include "util/url.h"

namespace qm::browser {
namespace {

using platform::PermissionAnswer;
using platform::PermissionKind;

constexpr std::array<std::string_view, 5> kPermissionKinds = {"camera", "display", "microphone",
                                                              "geolocation", "notifications"};

// The stored names of what one request asks for; empty for kinds not handled here.
std::vector<std::string> kinds_asked(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::camera:
      return {"camera"};
    case PermissionKind::microphone:
      return {"microphone"};
    case PermissionKind::camera_and_microphone:
      return {"camera", "microphone"};
    case PermissionKind::display_capture:
      return {"display"};
    case PermissionKind::notifications:
      return {"notifications"};
    case PermissionKind::geolocation:
      return {"geolocation"};
    case PermissionKind::other:
      break;
  }
  return {};
}

bool is_web(const util::Url& url) {
  return url.scheme() == "http" || url.scheme() == "https";
}

}  // namespace

void on_tab_page_load(TabEventEnv& env, const std::string& tab, PageLoadPhase phase,
                      const std::string& url_text) {
  const auto url = util::Url::parse(url_text);
  const bool web = url && is_web(*url);
  if (phase == PageLoadPhase::started && web) env.track_page_progress(tab);

  bool is_private = true;
  bool failed = false;
  std::string title;
  const bool found = tab_steps::with_tab(env.browser, tab, [&](BrowserWindow& w, Tab& t) {
    // A failure sets both flags. The next start, the engine's error page, moves error_page_next
    // into failed_load, so that page's finish still counts as failed and neither replaces the
    // shown address nor records a visit. The start after that finds error_page_next false and
    // clears failed_load.
    if (phase == PageLoadPhase::started) t.failed_load = std::exchange(t.error_page_next, false);
    if (phase == PageLoadPhase::failed) t.failed_load = t.error_page_next = true;
    t.loading = phase == PageLoadPhase::started;
    // The failed address stays shown, not the page the engine reports after the failure.
    if (!(phase == PageLoadPhase::finished && t.failed_load)) t.url = url_text;
    if (url && internal_page_of_url(*url)) t.title.clear();
    is_private = w.is_private;
    failed = t.failed_load;
    title = t.title;
  });
  if (found && phase == PageLoadPhase::finished && !failed && !is_private && web)
    record_visit(env.browser, url_text, title, static_cast<std::int64_t>(env.browser.env.now_ms()));
  env.refresh_tab_window(tab);
}

void record_visit(Browser& browser, const std::string& url, const std::string& title,
                  std::int64_t now_ms) {
  {
    auto history = browser.history.lock();
    auto it = std::find_if(history->begin(), history->end(),
                           [&](const Visit& v) { return v.url == url; });
    if (it != history->end()) {
      // Moved out before the erase destroys the element. Pushing it back puts the latest visit
      // last, which is why the trim below can drop the oldest from the front.
      Visit v = std::move(*it);
      history->erase(it);
      ++v.visits;
      v.last = now_ms;
      if (!title.empty()) v.title = title;
      history->push_back(std::move(v));
    } else {
      history->push_back({url, title, now_ms, 1});
    }
    // At 20,001 visits the excess is 1, so one entry goes; a longer list is cut to the limit in
    // one step.
    if (history->size() > kHistoryLimit)
      history->erase(history->begin(), history->begin() + static_cast<std::ptrdiff_t>(
                                                              history->size() - kHistoryLimit));
  }
  browser.history_dirty = true;
}

PermissionAnswer on_tab_permission_request(TabEventEnv& env, const std::string& tab,
                                           PermissionKind kind, const std::string& page_url) {
  const std::vector<std::string> kinds = kinds_asked(kind);
  if (kinds.empty()) return PermissionAnswer::engine_default;
  const std::string site = site_host(page_url);
  // An empty site leaves no key to look up or store an answer under, so no prompt is set either.
  if (site.empty()) return PermissionAnswer::deny;

  const bool is_private = tab_steps::window_private(env.browser, tab).value_or(false);
  const Site stored = site_settings(env.browser, site, is_private);
  std::optional<std::string> unanswered;
  bool denied = false;
  // All kinds are read before deciding, because a "deny" on a later one outweighs an earlier gap.
  // With camera "allow" and microphone unset, the prompt asks for the microphone; once that is
  // stored as "allow", the same request passes. With camera unset and microphone "deny", nothing
  // is asked.
  for (const std::string& k : kinds) {
    std::optional<std::string> answer;
    if (auto it = stored.perms.find(k); it != stored.perms.end()) answer = it->second;
    if (answer == "deny") denied = true;
    if (answer != "allow" && answer != "deny" && !unanswered) unanswered = k;
  }
  if (denied) return PermissionAnswer::deny;
  if (!unanswered) return PermissionAnswer::allow;
  tab_steps::set_prompt(env.browser, tab, {site, *unanswered});
  env.refresh_tab_window(tab);
  return PermissionAnswer::deny;
}

bool store_permission_answer(TabEventEnv& env, const std::string& tab, const std::string& site,
                             const std::string& kind, bool allow) {
  // The kind arrives as text and becomes a map key, so only the names kinds_asked can return are
  // accepted.
  if (std::find(kPermissionKinds.begin(), kPermissionKinds.end(), kind) == kPermissionKinds.end())
    return false;
  const std::string value = allow ? "allow" : "deny";
  // A tab that is gone may have been private: its answer is not written anywhere.
  const auto is_private = tab_steps::window_private(env.browser, tab);
  if (!is_private) return false;
  update_site(env.browser, site, *is_private,
              [&kind, &value](Site& entry) { entry.perms[kind] = value; });
  return true;
}

void open_in_default_browser(platform::Opener& opener, const std::string& url) {
  (void)opener.open_url(url);
}

}  // namespace qm::browser
