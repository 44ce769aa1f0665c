#pragma once

// The policy every navigation of a browser tab ("btab-") or pop-up ("bpopup-") passes.
//
// WebKitGTK does not say which frame a navigation decision is for, so the policy splits its
// rules. Rules right for any frame always hold: app pages only in tabs opened for them, the
// scheme dispatch, "file:" only for the tab's own file. Rewrites (cleaning, HTTPS upgrade), the
// repeat rule, the counter reset and the DRM prompt hold only where the top document is known
// to navigate; a navigation of unknown frame goes through unchanged or is cancelled, with no
// side effect. Anything that leaves the view (another app, a local file, a document window)
// needs the top document and a user gesture, or a load the browser started itself.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/web_view.h"
#include "shields/api/shields_service.h"
#include "util/url.h"

namespace qm::browser {

struct Browser;

enum class NavigationSource {
  page,             // the engine's decision: `main_frame` and `user_gesture` say more
  browser,          // a load the browser started (typed input, reopen, restore, a file it opens)
  main_started,     // the top document's load started
  main_redirected,  // the top document's main resource was redirected
  main_response,    // the top document's response arrived
};

struct TabNavigationRequest {
  std::string tab;  // "btab-" or "bpopup-" label
  std::string url;
  NavigationSource source = NavigationSource::page;
  std::optional<bool> main_frame;  // page decisions: as the engine's request says
  bool user_gesture = false;       // page decisions only
  bool popup_private = false;      // pop-ups: opened from a private window
};

struct NavigationVerdict {
  enum class Kind {
    allow,
    cancel,
    navigate,         // cancel, then load `target` in the same view
    open_external,    // cancel, then hand `target` (a URL) to the shell's external opener
    open_local_file,  // cancel, then open `target` (a path) with this tab as the source
  };
  Kind kind = Kind::cancel;
  std::string target;
  friend bool operator==(const NavigationVerdict&, const NavigationVerdict&) = default;
};

struct NavigationEnv {
  Browser& browser;
  shields::ShieldsService& shields;
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
  // The tab's chrome gets a fresh state and its window a fresh title.
  std::function<void(const std::string& tab)> refresh_tab_window = [](const std::string&) {};
};

// Decides one navigation and makes the record changes it implies (upgrade attempts, `http_ok`
// with "sites.json" or, for private windows, the run's memory; the counter reset; the DRM
// prompt). UI thread; takes the browser's locks one at a time.
NavigationVerdict on_tab_navigation(NavigationEnv& env, const TabNavigationRequest& request);

// What the tab handlers do with a verdict; each posts its work to the UI thread, so that nothing
// moves a view inside the engine's callback.
struct NavigationActions {
  // Stop the view and load `url` as a load the browser started.
  std::function<void(const std::string& view, const std::string& url)> navigate_view =
      [](const std::string&, const std::string&) {};
  // Stop the view's load under way (a started or redirected load the policy refused).
  std::function<void(const std::string& view)> stop_view = [](const std::string&) {};
  std::function<void(const util::Url& url)> open_url_external = [](const util::Url&) {};
  std::function<void(const std::string& path, const std::string& tab)> open_file_target =
      [](const std::string&, const std::string&) {};
};

// Decides and acts: allow, or cancel after handing on the verdict's work. The engine reports
// nothing for a cancelled load, so a cancelled top-document navigation with nothing loading in
// its place clears the tab's `loading`.
platform::NavigationDecision handle_tab_navigation(NavigationEnv& env,
                                                   const NavigationActions& actions,
                                                   const TabNavigationRequest& request);

// The request of an engine decision. The platform claims the top document only for a load
// started from code (no gesture), which is the browser's own, and for a click in the top
// document (a gesture).
TabNavigationRequest tab_request(const std::string& view, const platform::NavigationRequest& r,
                                 bool popup_private = false);

// Puts the policy on a tab or pop-up view: its navigation decisions, the start and the redirects
// of its top document's load, and the top document's response. A load_started handler already
// set runs after the policy has let the load go on. UI thread.
void install_tab_navigation(platform::WebView& view, NavigationEnv env, NavigationActions actions,
                            bool popup_private = false);

}  // namespace qm::browser
