#include "browser/navigation/tab_navigation.h"

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "browser/model/browser.h"
#include "browser/model/labels.h"
#include "browser/navigation/tab_steps.h"
#include "browser/omnibox/file_url_path.h"
#include "browser/pages/app_url.h"
#include "browser/pages/internal_pages.h"
#include "browser/settings/set_site.h"
#include "browser/settings/site_lookup.h"
#include "browser/windows/window_tab_updates.h"

namespace qm::browser {
namespace {

using Kind = NavigationVerdict::Kind;

constexpr std::array<std::string_view, 9> kExternalAppSchemes = {
    "tel", "sms", "maps", "slack", "mailto", "zoommtg", "msteams", "facetime", "itms-apps"};

bool is_external_app_scheme(std::string_view scheme) {
  for (std::string_view s : kExternalAppSchemes) {
    if (s == scheme) return true;
  }
  return false;
}

NavigationVerdict verdict(Kind kind, std::string target = {}) {
  return {kind, std::move(target)};
}

struct Facts {
  bool popup = false;
  bool main_known = false;
  // The person's own act: a load the browser started, or a gesture in the top document.
  bool users_own = false;
  // A navigation a page cannot forge, counted by the repeat rule.
  bool counts = false;
};

Facts facts_of(const TabNavigationRequest& r) {
  Facts f;
  f.popup = std::string_view(r.tab).starts_with(kPopupWindowPrefix);
  const bool top_decision = r.source == NavigationSource::page && r.main_frame == true;
  f.main_known = r.source != NavigationSource::page || top_decision;
  f.users_own = r.source == NavigationSource::browser || (top_decision && r.user_gesture);
  f.counts = r.source == NavigationSource::browser || r.source == NavigationSource::main_redirected;
  return f;
}

std::string_view without_fragment(std::string_view url) {
  return url.substr(0, url.find('#'));
}

// An internal page loads only as the browser's own top-level load, in a tab opened for one: no
// page or frame moves anything to the app origin.
NavigationVerdict app_origin(NavigationEnv& env, const TabNavigationRequest& r, const Facts& f,
                             const util::Url& url) {
  if (!internal_page_of_url(url) || f.popup) return verdict(Kind::cancel);
  const bool browsers_own = r.source == NavigationSource::browser ||
                            r.source == NavigationSource::main_started ||
                            r.source == NavigationSource::main_response;
  if (!browsers_own) {
    // An internal page reloading itself (its language switch) stays where it is.
    std::string shown;
    tab_steps::with_tab(env.browser, r.tab, [&](BrowserWindow&, Tab& t) { shown = t.url; });
    const bool itself = !shown.empty() && without_fragment(shown) == without_fragment(url.href());
    const bool permitted = itself && env.browser.internal_page_tabs.lock()->contains(r.tab);
    return verdict(permitted ? Kind::allow : Kind::cancel);
  }
  // The browser's own load (Back to the new-tab page) takes a tab that once showed one back in.
  const bool returns = r.source == NavigationSource::browser &&
                       env.browser.left_internal_page_tabs.lock()->contains(r.tab);
  auto tabs = env.browser.internal_page_tabs.lock();
  if (returns) tabs->insert(r.tab);
  return verdict(tabs->contains(r.tab) ? Kind::allow : Kind::cancel);
}

NavigationVerdict local_file(NavigationEnv& env, const TabNavigationRequest& r, const Facts& f) {
  const auto path = path_of_file_url(r.url);
  if (!path || f.popup) return verdict(Kind::cancel);
  {
    auto files = env.browser.local_file_tabs.lock();
    auto it = files->find(r.tab);
    if (it != files->end() && std::filesystem::path(it->second) == *path)
      return verdict(Kind::allow);
  }
  if (!f.users_own) return verdict(Kind::cancel);
  return verdict(Kind::open_local_file, path->string());
}

std::set<std::string, std::less<>> http_ok_sites(NavigationEnv& env, bool is_private) {
  std::set<std::string, std::less<>> out;
  {
    auto sites = env.browser.sites.lock();
    for (const auto& [key, site] : *sites) {
      if (site.http_ok) out.insert(key);
    }
  }
  if (!is_private) return out;
  // A private window's own entry stands for the site, whichever way it went.
  auto own = env.browser.private_sites.lock();
  for (const auto& [key, site] : *own) {
    if (site.http_ok) {
      out.insert(key);
    } else {
      out.erase(key);
    }
  }
  return out;
}

void mark_http_ok(NavigationEnv& env, const std::string& site, bool is_private) {
  update_site(env.browser, site, is_private, [](Site& entry) { entry.http_ok = true; });
}

NavigationVerdict web(NavigationEnv& env, const TabNavigationRequest& r, const Facts& f,
                      const util::Url& url) {
  if (!f.main_known) return verdict(Kind::allow);
  const std::string site = site_host(r.url);
  const bool is_private =
      f.popup ? r.popup_private : tab_steps::window_private(env.browser, r.tab).value_or(false);

  // Set when cleaning or the upgrade changed the address.
  std::optional<util::Url> rewritten;
  bool cleaned = false;
  if (site_level(env.browser, site, is_private) != "off") {
    // Only a real change counts: an answer equal to the address would load the same page.
    if (auto clean = env.shields.clean_navigation_url(url); clean && clean->href() != url.href()) {
      rewritten = std::move(clean);
      cleaned = true;
    }
  }
  const bool upgrade_on = env.browser.settings.lock()->https_upgrade;
  const util::Url& working = rewritten ? *rewritten : url;
  if (upgrade_on && working.scheme() == "http") {
    std::set<std::string, std::less<>> allowed = http_ok_sites(env, is_private);
    // A cleaned address is loaded again as the browser's own load, which is counted then.
    if (f.counts && !cleaned && !f.popup) {
      if (note_upgrade_attempt(env.browser, r.tab, site, env.now()).value_or(false)) {
        mark_http_ok(env, site, is_private);
        allowed.insert(site);
      }
    }
    if (auto up = env.shields.https_upgrade_url(working, allowed)) rewritten = std::move(up);
  }
  if (rewritten && rewritten->href() != r.url) return verdict(Kind::navigate, rewritten->href());
  if (f.popup) return verdict(Kind::allow);

  reset_tab_for_navigation(env.browser, r.tab, site, r.url);
  const std::string host = url.hostname();
  if (!host.empty() && env.shields.is_drm_site(host)) {
    tab_steps::set_prompt(env.browser, r.tab, {host, "drm"});
    env.refresh_tab_window(r.tab);
  }
  return verdict(Kind::allow);
}

// Any address but the app origin's, by its scheme.
NavigationVerdict by_scheme(NavigationEnv& env, const TabNavigationRequest& r, const Facts& f,
                            const util::Url& url) {
  const std::string& scheme = url.scheme();
  if (scheme.empty()) return verdict(Kind::cancel);
  if (is_external_app_scheme(scheme)) {
    // A page may not start another app at will: only the person's own act reaches the system.
    return f.users_own ? verdict(Kind::open_external, url.href()) : verdict(Kind::cancel);
  }
  if (scheme == "data" || scheme == "blob" || scheme == "about") return verdict(Kind::allow);
  if (scheme == "file") return local_file(env, r, f);
  if (scheme == "http" || scheme == "https") return web(env, r, f, url);
  return verdict(Kind::cancel);
}

}  // namespace

NavigationVerdict on_tab_navigation(NavigationEnv& env, const TabNavigationRequest& r) {
  const auto url = util::Url::parse(r.url);
  if (!url) return verdict(Kind::cancel);
  const Facts f = facts_of(r);
  if (is_app_url(*url)) return app_origin(env, r, f, *url);
  NavigationVerdict v = by_scheme(env, r, f, *url);
  // The top document takes a page of another origin: the tab shows no internal page from now on.
  if (v.kind == Kind::allow && r.source == NavigationSource::main_response &&
      env.browser.internal_page_tabs.lock()->erase(r.tab) > 0)
    env.browser.left_internal_page_tabs.lock()->insert(r.tab);
  return v;
}

platform::NavigationDecision handle_tab_navigation(NavigationEnv& env,
                                                   const NavigationActions& actions,
                                                   const TabNavigationRequest& request) {
  const NavigationVerdict v = on_tab_navigation(env, request);
  switch (v.kind) {
    case Kind::allow:
      return platform::NavigationDecision::allow;
    case Kind::navigate:
      actions.navigate_view(request.tab, v.target);
      return platform::NavigationDecision::cancel;
    case Kind::open_external:
      if (auto url = util::Url::parse(v.target)) actions.open_url_external(*url);
      break;
    case Kind::open_local_file:
      actions.open_file_target(v.target, request.tab);
      break;
    case Kind::cancel:
      break;
  }
  if (request.source == NavigationSource::main_started ||
      request.source == NavigationSource::main_redirected)
    actions.stop_view(request.tab);
  if (facts_of(request).main_known && !facts_of(request).popup) {
    tab_steps::set_loading(env.browser, request.tab, false);
    env.refresh_tab_window(request.tab);
  }
  return platform::NavigationDecision::cancel;
}

TabNavigationRequest tab_request(const std::string& view, const platform::NavigationRequest& r,
                                 bool popup_private) {
  TabNavigationRequest out{view,         r.url,          NavigationSource::page,
                           r.main_frame, r.user_gesture, popup_private};
  if (r.main_frame == true && !r.user_gesture) out.source = NavigationSource::browser;
  return out;
}

void install_tab_navigation(platform::WebView& view, NavigationEnv env, NavigationActions actions,
                            bool popup_private) {
  // A top-level load being replaced (an upgrade, a cleaned address) goes on until the posted
  // replacement stops it: what it does meanwhile (the error page of a quick failure, its answer)
  // is refused, not replaced once more.
  struct Replacing {
    bool asked = false;              // the decision under way asked for a replacement
    std::optional<std::string> url;  // the load being replaced
  };
  auto replacing = std::make_shared<Replacing>();
  actions.navigate_view = [replacing, inner = std::move(actions.navigate_view)](
                              const std::string& view, const std::string& url) {
    replacing->asked = true;
    inner(view, url);
  };
  auto state = std::make_shared<std::pair<NavigationEnv, NavigationActions>>(std::move(env),
                                                                             std::move(actions));
  const std::string label = view.label();
  auto event = [state, label, popup_private, replacing](NavigationSource source,
                                                        const std::string& url) {
    if (replacing->url == url) return platform::NavigationDecision::cancel;
    replacing->url.reset();
    replacing->asked = false;
    TabNavigationRequest r{label, url, source, std::nullopt, false, popup_private};
    const auto decision = handle_tab_navigation(state->first, state->second, r);
    if (replacing->asked) replacing->url = url;
    return decision;
  };
  platform::WebViewHandlers& h = view.handlers();
  h.navigation = [state, label, popup_private](const platform::NavigationRequest& r) {
    return handle_tab_navigation(state->first, state->second, tab_request(label, r, popup_private));
  };
  h.load_started = [event, next = h.load_started](const std::string& url) {
    if (event(NavigationSource::main_started, url) == platform::NavigationDecision::allow && next)
      next(url);
  };
  h.load_redirected = [event](const std::string& url) {
    event(NavigationSource::main_redirected, url);
  };
  h.main_frame_response = [event](const std::string& url) {
    return event(NavigationSource::main_response, url);
  };
}

}  // namespace qm::browser
