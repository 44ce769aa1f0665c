/*
 * Turns what a page asks for into a decision that the window code can carry out. Apart from
 * deny_new_window, the policies parse the URL, cancel when that fails and sort the rest with
 * classify_url; those of the main window also turn certain service URLs into routes. Response
 * policies settle what a navigation policy had to leave open because the engine could not place
 * the request. Nothing here keeps state.
 */
#include "shell/windows/navigation_policy.h"

#include <utility>

#include "config/origin.h"
#include "shell/windows/url_rules.h"

namespace qm::shell {

using platform::NavigationRequest;

namespace {

NavigationDecision allow() {
  return {NavigationAction::allow, std::nullopt, std::nullopt};
}

NavigationDecision cancel() {
  return {NavigationAction::cancel, std::nullopt, std::nullopt};
}

NavigationDecision open_external(const util::Url& url) {
  return {NavigationAction::open_external, url, std::nullopt};
}

NavigationDecision navigate_main(std::string route) {
  return {NavigationAction::navigate_main, std::nullopt, std::move(route)};
}

bool is_web_scheme(const util::Url& url) {
  return url.scheme() == "http" || url.scheme() == "https";
}

// Outside links: opened at once for a navigation of the top document; for one the engine cannot
// place, a web page is let through and opened from the top document's response, and anything
// else is stopped (it may come from a frame).
NavigationDecision external_navigation(const NavigationRequest& request, const util::Url& url) {
  // main_frame has three states: true for the top document, false for a frame, empty when unknown.
  // The negation below holds only for the empty one, so a known frame's outside link falls through
  // to cancel.
  if (request.main_frame == true) return open_external(url);
  if (!request.main_frame && is_web_scheme(url)) return allow();
  return cancel();
}

}  // namespace

NavigationDecision main_navigation_policy(const NavigationRequest& request) {
  const auto url = util::Url::parse(request.url);
  if (!url) return cancel();
  switch (classify_url(*url)) {
    case UrlClass::External:
      return external_navigation(request, *url);
    case UrlClass::Blocked:
      return cancel();
    case UrlClass::InApp:
      break;
  }
  // A route of the main window moves it, so only the top document's own navigation may.
  if (request.main_frame == true) {
    if (auto route = zorv_number_route(*url)) return navigate_main(std::move(*route));
  }
  // An unplaced navigation to a number route is let through here and caught by
  // main_response_policy, which turns it into navigate_main.
  return allow();
}

NavigationDecision main_response_policy(const std::string& text) {
  NavigationDecision decision = webview_response_policy(text);
  if (decision.action != NavigationAction::allow) return decision;
  // allow came back only for text that parsed, so this second parse has a value to dereference.
  if (auto route = zorv_number_route(*util::Url::parse(text))) {
    return navigate_main(std::move(*route));
  }
  return allow();
}

// Unlike the main window's policy, this one lets number routes load in place instead of sending
// "main" to them.
NavigationDecision webview_navigation_policy(const NavigationRequest& request) {
  const auto url = util::Url::parse(request.url);
  if (!url) return cancel();
  switch (classify_url(*url)) {
    case UrlClass::InApp:
      return allow();
    case UrlClass::External:
      return external_navigation(request, *url);
    case UrlClass::Blocked:
      break;
  }
  return cancel();
}

NavigationDecision webview_response_policy(const std::string& text) {
  const auto url = util::Url::parse(text);
  if (!url) return cancel();
  switch (classify_url(*url)) {
    case UrlClass::InApp:
      return allow();
    case UrlClass::External:
      return open_external(*url);
    case UrlClass::Blocked:
      break;
  }
  return cancel();
}

NavigationDecision main_new_window_policy(const platform::NewWindowRequest& request) {
  const auto url = util::Url::parse(request.url);
  if (!url) return cancel();
  switch (classify_url(*url)) {
    case UrlClass::External:
      return open_external(*url);
    case UrlClass::Blocked:
      return cancel();
    case UrlClass::InApp:
      break;
  }
  if (is_service_non_app_path(*url)) return {NavigationAction::open_viewer, *url, std::nullopt};
  // Mail, office and video-embed hosts, the app origin and about: end here.
  if (!config::is_service_page(*url)) return cancel();
  std::optional<std::string> route = zorv_number_route(*url);
  // Takes the text as the page wrote it, not the parsed URL, because route_from_link must see dot
  // segments before a parser resolves them.
  if (!route) route = route_from_link(request.url);
  if (route) return navigate_main(std::move(*route));
  // A page under /next that gives no route, for example one with more than eight segments after
  // "next", is loaded by its URL instead.
  return {NavigationAction::navigate_main, *url, std::nullopt};
}

// Only outside links get out of a viewer; a new window for an in-app, blocked or unreadable URL
// does not open.
NavigationDecision viewer_new_window_policy(const platform::NewWindowRequest& request) {
  const auto url = util::Url::parse(request.url);
  if (url && classify_url(*url) == UrlClass::External) return open_external(*url);
  return cancel();
}

NavigationDecision deny_new_window(const platform::NewWindowRequest&) {
  return cancel();
}

platform::PermissionAnswer window_permission_hook(platform::PermissionKind kind,
                                                  const std::string& page_url) {
  using platform::PermissionAnswer;
  using platform::PermissionKind;
  const auto url = util::Url::parse(page_url);
  // An unreadable page URL counts as not the service: capture is denied, and notifications are
  // left to ask.
  const bool service = url && config::is_service_page(*url);
  switch (kind) {
    case PermissionKind::microphone:
    case PermissionKind::camera:
    case PermissionKind::camera_and_microphone:
    case PermissionKind::display_capture:
      return service ? PermissionAnswer::allow : PermissionAnswer::deny;
    case PermissionKind::notifications:
      return service ? PermissionAnswer::allow : PermissionAnswer::ask;
    case PermissionKind::geolocation:
    case PermissionKind::other:
      break;
  }
  return PermissionAnswer::ask;
}

}  // namespace qm::shell
