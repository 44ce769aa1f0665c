#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web_view.h"
#include "platform/window.h"
#include "shell/settings/shell_app.h"
#include "shell/windows/navigation_policy.h"
#include "util/result.h"

namespace qm::shell {

// The shell's own windows: "main", "quick" and the viewer windows. UI thread only.

// Un-minimises, shows and focuses "main"; nothing when it does not exist.
void show_main_window(core::App& app);
// Hides "main" when it is visible and focused, otherwise shows it.
void toggle_main_window(ShellApp& app);
// Creates and focuses "quick", or hides it, or shows and focuses it.
void toggle_quick_window(ShellApp& app);
// Opens the URL in a new viewer window.
void open_viewer_window(ShellApp& app, const std::string& url);
// Shows "main" and brings it to the service origin + route (an app route such as "/next/mail").
void navigate_main(ShellApp& app, const std::string& route);

// Builds "main" on the start page; `start_route` is handed to the page before its scripts run.
// A hidden "main" may hold its page (`held`): start_main_page starts it, as showing the window
// does. nullptr when the window cannot be built.
platform::Window* create_main_window(ShellApp& app, const std::string& start_route, bool visible,
                                     bool held = false);
// Starts the start page of a "main" built with its page held; nothing once it has a page.
void start_main_page(core::App& app);

// The name the bridge script knows its window by: "viewer", "doc" or the label itself.
std::string bridge_window_name(std::string_view label);

// " QuillMK-Desktop/" + version.
std::string user_agent_token(std::string_view version);
// Appends the token unless the user agent already carries one.
void append_user_agent_token(platform::WebView& view, std::string_view version);

using NavigationPolicy = std::function<NavigationDecision(const platform::NavigationRequest&)>;
using ResponsePolicy = std::function<NavigationDecision(const std::string& url)>;
using NewWindowPolicy = std::function<NavigationDecision(const platform::NewWindowRequest&)>;

// One app window: a window holding one web view of the same label, with the bridge script, the
// permission hook and the download handler. The caller's policies decide navigations and the
// window carries their decisions out; every new window the engine asks for is refused after the
// policy has had its say.
struct AppWindowSpec {
  std::string label;
  std::string url;
  std::string title;
  platform::Size size;
  platform::Size min_size;
  // Where the window first shows; none lets the system place it.
  std::optional<platform::Point> position;
  bool visible = true;
  bool always_on_top = false;
  bool resizable = true;
  platform::WindowOptions::Kind kind = platform::WindowOptions::Kind::normal;
  std::vector<std::string> scripts_before_bridge;  // a page's configuration
  std::vector<std::string> extra_init_scripts;     // after the bridge
  NavigationPolicy navigation;
  ResponsePolicy response;
  NewWindowPolicy new_window;
  // The views that share web processes (platform::WebViewOptions::process_group).
  std::string process_group;
  // The view is made without loading `url`: whoever holds it starts it later.
  bool held = false;
};
platform::Window* build_app_window(ShellApp& app, const AppWindowSpec& spec);
// The same, with why a window could not be built (a text for the user).
util::Result<platform::Window*> build_app_window_or_why(ShellApp& app, const AppWindowSpec& spec);
// One more view of an app window, as build_app_window makes its own (`spec.label` names the
// view; size, title and window kind are ignored), at `bounds` in the content area.
platform::WebView* add_app_view(ShellApp& app, platform::Window& window, const AppWindowSpec& spec,
                                std::optional<platform::Rect> bounds = std::nullopt);

// Downloads: only from the service (or blobs of its pages) into the Downloads folder
// (services/downloads).
std::optional<std::string> on_download_started(ShellApp& app, const platform::DownloadStart& start);
void on_download_done(ShellApp& app, const platform::DownloadDone& done);

}  // namespace qm::shell
