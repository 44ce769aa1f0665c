#pragma once

// What the app windows do with a navigation, a top-document response, a new-window request or a
// permission request. Plain functions of the request: the window code carries the decision out.

#include <optional>
#include <string>

#include "platform/web_view.h"
#include "util/url.h"

namespace qm::shell {

enum class NavigationAction {
  allow,          // the view goes on
  cancel,         // the view stays where it is
  open_external,  // cancelled; `url` goes to the system opener
  open_viewer,    // cancelled; `url` opens in a new viewer window
  navigate_main,  // cancelled; "main" goes to `route`, or loads `url` when there is no route
};

struct NavigationDecision {
  NavigationAction action = NavigationAction::cancel;
  std::optional<util::Url> url;
  std::optional<std::string> route;

  friend bool operator==(const NavigationDecision&, const NavigationDecision&) = default;
};

// Navigation policies. A navigation the engine cannot place in a frame or the top document is
// let through only where that cannot move the window or open anything outside it; the top
// document's response then decides.
NavigationDecision main_navigation_policy(const platform::NavigationRequest& request);
NavigationDecision main_response_policy(const std::string& url);
// Quick and viewer windows.
NavigationDecision webview_navigation_policy(const platform::NavigationRequest& request);
NavigationDecision webview_response_policy(const std::string& url);

// New-window policies. The engine's own window is always refused: `allow` never comes back.
NavigationDecision main_new_window_policy(const platform::NewWindowRequest& request);
NavigationDecision viewer_new_window_policy(const platform::NewWindowRequest& request);
NavigationDecision deny_new_window(const platform::NewWindowRequest& request);

// Answers for permission requests of app-window pages.
platform::PermissionAnswer window_permission_hook(platform::PermissionKind kind,
                                                  const std::string& page_url);

}  // namespace qm::shell
