#pragma once

// What the shell does with a URL: show it in the app, hand it to another application or refuse
// it, and how links become routes of the main window. Pure functions on parsed URLs.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/url.h"

namespace qm::shell {

enum class UrlClass {
  InApp = 0,     // may be shown inside the app's windows
  External = 1,  // belongs to another application; the caller hands it to the system opener
  Blocked = 2,   // refused
};

UrlClass classify_url(const util::Url& url);

// The main-window route ("/next/...") for a deep link, a launch argument or a service link; none
// when the link is not one.
std::optional<std::string> route_from_link(std::string_view link);

// "/next/n/" + number for a service link to a phone number page.
std::optional<std::string> zorv_number_route(const util::Url& url);

// A service URL whose path is not a page of the app (outside "/next/", or under "/next/api/").
bool is_service_non_app_path(const util::Url& url);

// tel, http, https and mailto may be handed to the system opener.
bool external_scheme_allowed(const util::Url& url);

// The route for a path of the service ("/next/..."), checked as a link to the service.
std::optional<std::string> route_from_app_path(std::string_view path);

// The route that a click on a desktop notice with this tag opens.
std::optional<std::string> route_from_tag(std::string_view tag);

// "/next/signin?next=" + the encoded path to return to; a path that could leave the service
// becomes "/home".
std::string signin_route(std::string_view path);

// True when the URL's path begins, byte for byte, with one of the prefixes.
bool path_has_any_prefix(const util::Url& url, std::span<const std::string_view> prefixes);

// Each URL serialized.
std::vector<std::string> url_strings(std::span<const util::Url> urls);

// The main window as far as the URL rules need it.
class MainNavigator {
 public:
  virtual ~MainNavigator() = default;
  virtual void navigate_main(const std::string& route) = 0;
};

// Sends the main window to the sign-in route of "/home".
void open_signin(MainNavigator& main);

}  // namespace qm::shell
