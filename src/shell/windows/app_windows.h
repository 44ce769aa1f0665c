#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web_view.h"
#include "platform/window.h"
#include "shell/shell_app.h"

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
// nullptr when the window cannot be built.
platform::Window* create_main_window(ShellApp& app, const std::string& start_route, bool visible);

// The name the bridge script knows its window by: "viewer", "doc" or the label itself.
std::string bridge_window_name(std::string_view label);

// " QuillMK-Desktop/" + version.
std::string user_agent_token(std::string_view version);
// Appends the token unless the user agent already carries one.
void append_user_agent_token(platform::WebView& view, std::string_view version);

using NavigationPolicy =
    std::function<platform::NavigationDecision(ShellApp&, const platform::NavigationRequest&)>;
using ResponsePolicy =
    std::function<platform::NavigationDecision(ShellApp&, const std::string& url)>;
using NewWindowPolicy = std::function<void(ShellApp&, const platform::NewWindowRequest&)>;

// One app window: a window holding one web view of the same label, with the bridge script, the
// permission hook and the download handler. The caller's policies decide navigations; every
// new window the engine asks for is refused after the policy has had its say.
struct AppWindowSpec {
  std::string label;
  std::string url;
  std::string title;
  platform::Size size;
  platform::Size min_size;
  bool visible = true;
  bool always_on_top = false;
  std::vector<std::string> extra_init_scripts;  // after the bridge
  NavigationPolicy navigation;
  ResponsePolicy response;
  NewWindowPolicy new_window;
};
platform::Window* build_app_window(ShellApp& app, const AppWindowSpec& spec);

// Navigation policies. A navigation the engine cannot place in a frame or the top document is
// let through only where that cannot move the window or open anything outside it; the top
// document's response then decides.
platform::NavigationDecision main_navigation_policy(ShellApp& app,
                                                    const platform::NavigationRequest& request);
platform::NavigationDecision main_response_policy(ShellApp& app, const std::string& url);
platform::NavigationDecision webview_navigation_policy(ShellApp& app,
                                                       const platform::NavigationRequest& request);
platform::NavigationDecision webview_response_policy(ShellApp& app, const std::string& url);
// New-window policies: the engine's own window is always refused.
void main_new_window_policy(ShellApp& app, const platform::NewWindowRequest& request);
void viewer_new_window_policy(ShellApp& app, const platform::NewWindowRequest& request);
void deny_new_window(ShellApp& app, const platform::NewWindowRequest& request);

// Answers for permission requests of app-window pages.
platform::PermissionAnswer window_permission_hook(platform::PermissionKind kind,
                                                  const std::string& page_url);

// Downloads: only from the service (or blobs of its pages) into the Downloads folder.
std::optional<std::string> on_download_started(ShellApp& app, const platform::DownloadStart& start);
void on_download_done(ShellApp& app, const platform::DownloadDone& done);

// The person's Downloads folder (user-dirs.dirs, else ~/Downloads); nothing when no home is known.
std::optional<std::filesystem::path> downloads_folder();
// A server-proposed name made safe to join to a folder: last component only, control
// characters and separators removed, at most 200 characters, "download" when nothing is left.
std::string safe_download_name(std::string_view proposed);
// The first free "stem (n).ext" for n = 1..999; the path itself when it is free or all are taken.
std::filesystem::path unique_download_path(const std::filesystem::path& path);

}  // namespace qm::shell
