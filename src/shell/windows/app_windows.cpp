#include "shell/windows/app_windows.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "config/app_context.h"
#include "config/origin.h"
#include "platform/event_loop.h"
#include "platform/opener.h"
#include "services/notices/notices.h"
#include "shell/settings/shared.h"
#include "shell/windows/bridge_script.h"
#include "shell/windows/open_external.h"
#include "shell/windows/url_rules.h"
#include "util/text.h"
#include "util/url.h"

namespace qm::shell {

namespace fs = std::filesystem;
using platform::NavigationDecision;
using platform::NavigationRequest;

namespace {

constexpr platform::Size kMainSize{1280, 820};
constexpr platform::Size kMainMin{900, 600};
constexpr platform::Size kQuickSize{440, 560};
constexpr platform::Size kQuickMin{360, 420};
constexpr platform::Size kViewerSize{1000, 800};
constexpr platform::Size kViewerMin{480, 360};

std::string app_page(std::string_view page) {
  return config::app_origin() + "/" + std::string(page);
}

platform::WebView* view_of(ShellApp& app, const std::string& label) {
  platform::Window* w = app.platform.windows.window(label);
  return w ? w->web_view(label) : nullptr;
}

bool is_service_text(const std::string& text) {
  const auto url = util::Url::parse(text);
  return url && config::is_service_page(*url);
}

bool is_web_scheme(const util::Url& url) {
  return url.scheme() == "http" || url.scheme() == "https";
}

// The JSON string of a text; "/next/home" stands in for one that cannot be written.
std::string json_text(const std::string& text) {
  try {
    return nlohmann::json(text).dump();
  } catch (const nlohmann::json::exception&) {
    return "\"/next/home\"";
  }
}

void post_open_external(ShellApp& app, const util::Url& url) {
  app.platform.loop.post([&app, url] { open_url_external(app, url); });
}

void post_navigate_main(ShellApp& app, const std::string& route) {
  app.platform.loop.post([&app, route] { navigate_main(app, route); });
}

// Outside links: opened at once for a navigation of the top document; for one the engine cannot
// place, a web page is let through and opened from the top document's response, and anything
// else is stopped (it may come from a frame).
NavigationDecision external_navigation(ShellApp& app, const NavigationRequest& request,
                                       const util::Url& url) {
  if (request.main_frame == true) {
    post_open_external(app, url);
  } else if (!request.main_frame && is_web_scheme(url)) {
    return NavigationDecision::allow;
  }
  return NavigationDecision::cancel;
}

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The XDG_DOWNLOAD_DIR line of user-dirs.dirs: "$HOME/..." or an absolute path.
std::optional<fs::path> user_dirs_download(const fs::path& home) {
  std::string config = env_or_empty("XDG_CONFIG_HOME");
  const fs::path file =
      (config.empty() || config.front() != '/' ? home / ".config" : fs::path(config)) /
      "user-dirs.dirs";
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR=\"";
    if (!line.starts_with(key) || line.size() < key.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    if (value.starts_with("$HOME")) return home / fs::path(value.substr(5)).relative_path();
    if (!value.empty() && value.front() == '/') return fs::path(value);
  }
  return std::nullopt;
}

std::function<void(platform::WindowOptions&)>& options_filter() {
  static std::function<void(platform::WindowOptions&)> filter;
  return filter;
}

}  // namespace

void set_window_options_filter(std::function<void(platform::WindowOptions&)> filter) {
  options_filter() = std::move(filter);
}

std::string bridge_window_name(std::string_view label) {
  if (label.starts_with("viewer-")) return "viewer";
  if (label.starts_with("doc-")) return "doc";
  return std::string(label);
}

std::string user_agent_token(std::string_view version) {
  return " QuillMK-Desktop/" + std::string(version);
}

void append_user_agent_token(platform::WebView& view, std::string_view version) {
  const std::string current = view.user_agent();
  if (current.find("QuillMK-Desktop/") != std::string::npos) return;
  view.set_user_agent(current + user_agent_token(version));
}

platform::Window* build_app_window(ShellApp& app, const AppWindowSpec& spec) {
  platform::WindowOptions options;
  options.label = spec.label;
  options.title = spec.title;
  options.size = spec.size;
  options.min_size = spec.min_size;
  options.visible = spec.visible;
  options.always_on_top = spec.always_on_top;
  if (options_filter()) options_filter()(options);
  platform::Window* window = app.platform.windows.create_window(options);
  if (!window) return nullptr;
  platform::WebViewOptions view_options;
  view_options.label = spec.label;
  view_options.init_scripts.push_back(
      bridge_script(app.context.config.version, bridge_window_name(spec.label)));
  for (const std::string& s : spec.extra_init_scripts) view_options.init_scripts.push_back(s);
  platform::WebView* view = window->add_web_view(view_options);
  if (!view) {
    window->destroy();
    return nullptr;
  }
  auto& h = view->handlers();
  if (spec.navigation) {
    h.navigation = [&app, policy = spec.navigation](const NavigationRequest& r) {
      return policy(app, r);
    };
  }
  if (spec.response) {
    h.main_frame_response = [&app, policy = spec.response](const std::string& url) {
      return policy(app, url);
    };
  }
  h.new_window =
      [&app, policy = spec.new_window](
          const platform::NewWindowRequest& r) -> std::optional<platform::NewWindowTarget> {
    if (policy) policy(app, r);
    return std::nullopt;
  };
  h.permission = [](platform::PermissionKind kind, const std::string& page_url) {
    return window_permission_hook(kind, page_url);
  };
  h.download_started = [&app](const platform::DownloadStart& s) {
    return on_download_started(app, s);
  };
  h.download_done = [&app](const platform::DownloadDone& d) { on_download_done(app, d); };
  // The first request already carries the token.
  append_user_agent_token(*view, app.context.config.version);
  view->navigate(spec.url);
  return window;
}

void show_main_window(core::App& app) {
  platform::Window* w = app.platform.windows.window("main");
  if (!w) return;
  w->unminimize();
  w->show();
  w->focus();
}

void toggle_main_window(ShellApp& app) {
  platform::Window* w = app.platform.windows.window("main");
  if (w && w->is_visible() && w->is_focused()) {
    w->hide();
    return;
  }
  show_main_window(app);
}

platform::Window* create_main_window(ShellApp& app, const std::string& start_route, bool visible) {
  AppWindowSpec spec;
  spec.label = "main";
  spec.url = app_page("index.html");
  spec.title = "Quillmark";
  spec.size = kMainSize;
  spec.min_size = kMainMin;
  spec.visible = visible;
  spec.extra_init_scripts.push_back("window.__QUILLMARK_START__=" + json_text(start_route) + ";");
  spec.navigation = main_navigation_policy;
  spec.response = main_response_policy;
  spec.new_window = main_new_window_policy;
  return build_app_window(app, spec);
}

namespace {
// Quick and viewer windows: the plain navigation policy and their own new-window policy.
AppWindowSpec policed_window_spec(std::string label, std::string url, std::string title,
                                  platform::Size size, platform::Size min_size,
                                  NewWindowPolicy new_window) {
  AppWindowSpec spec;
  spec.label = std::move(label);
  spec.url = std::move(url);
  spec.title = std::move(title);
  spec.size = size;
  spec.min_size = min_size;
  spec.navigation = webview_navigation_policy;
  spec.response = webview_response_policy;
  spec.new_window = std::move(new_window);
  return spec;
}
}  // namespace

void toggle_quick_window(ShellApp& app) {
  platform::Window* w = app.platform.windows.window("quick");
  if (!w) {
    const std::string url = config::service_origin() + "/next/quick/expense";
    if (!util::Url::parse(url)) return;
    AppWindowSpec spec = policed_window_spec("quick", url, "ZorvBot quick entry", kQuickSize,
                                             kQuickMin, deny_new_window);
    spec.always_on_top = true;
    platform::Window* built = build_app_window(app, spec);
    if (!built) return;
    built->focus();
    if (platform::WebView* view = built->web_view("quick")) view->focus();
    return;
  }
  if (w->is_visible() && w->is_focused()) {
    w->hide();
    return;
  }
  w->unminimize();
  w->show();
  w->focus();
  if (platform::WebView* view = w->web_view("quick")) {
    view->eval(
        "(function(){var i=document.querySelector('[data-quick-input]');if(i)i.focus();})();");
  }
}

void open_viewer_window(ShellApp& app, const std::string& url) {
  const std::uint32_t n = app.shared.viewer_seq.fetch_add(1) % 1000;
  const std::string label = "viewer-" + std::to_string(n);
  if (platform::Window* old = app.platform.windows.window(label)) old->destroy();
  build_app_window(app, policed_window_spec(label, url, "Quillmark", kViewerSize, kViewerMin,
                                            viewer_new_window_policy));
}

void navigate_main(ShellApp& app, const std::string& route) {
  show_main_window(app);
  platform::WebView* view = view_of(app, "main");
  if (!view) return;
  const std::string target = config::service_origin() + route;
  if (is_service_text(view->url())) {
    view->eval(
        "(function(p,t){var e=new CustomEvent('quillmark:navigate',{detail:p,cancelable:true});"
        "if(window.dispatchEvent(e))location.assign(t);})(" +
        json_text(route) + "," + json_text(target) + ");");
    return;
  }
  if (!util::Url::parse(target)) return;
  view->navigate(target);
}

NavigationDecision main_navigation_policy(ShellApp& app, const NavigationRequest& request) {
  const auto url = util::Url::parse(request.url);
  if (!url) return NavigationDecision::cancel;
  switch (classify_url(*url)) {
    case UrlClass::External:
      return external_navigation(app, request, *url);
    case UrlClass::Blocked:
      return NavigationDecision::cancel;
    case UrlClass::InApp:
      break;
  }
  // A route of the main window moves it, so only the top document's own navigation may.
  if (request.main_frame == true) {
    if (auto route = zorv_number_route(*url)) {
      post_navigate_main(app, *route);
      return NavigationDecision::cancel;
    }
  }
  return NavigationDecision::allow;
}

NavigationDecision main_response_policy(ShellApp& app, const std::string& text) {
  if (webview_response_policy(app, text) == NavigationDecision::cancel) {
    return NavigationDecision::cancel;
  }
  if (auto route = zorv_number_route(*util::Url::parse(text))) {
    post_navigate_main(app, *route);
    return NavigationDecision::cancel;
  }
  return NavigationDecision::allow;
}

NavigationDecision webview_navigation_policy(ShellApp& app, const NavigationRequest& request) {
  const auto url = util::Url::parse(request.url);
  if (!url) return NavigationDecision::cancel;
  switch (classify_url(*url)) {
    case UrlClass::InApp:
      return NavigationDecision::allow;
    case UrlClass::External:
      return external_navigation(app, request, *url);
    case UrlClass::Blocked:
      break;
  }
  return NavigationDecision::cancel;
}

NavigationDecision webview_response_policy(ShellApp& app, const std::string& text) {
  const auto url = util::Url::parse(text);
  if (!url) return NavigationDecision::cancel;
  switch (classify_url(*url)) {
    case UrlClass::InApp:
      return NavigationDecision::allow;
    case UrlClass::External:
      post_open_external(app, *url);
      break;
    case UrlClass::Blocked:
      break;
  }
  return NavigationDecision::cancel;
}

void main_new_window_policy(ShellApp& app, const platform::NewWindowRequest& request) {
  const auto url = util::Url::parse(request.url);
  if (!url) return;
  switch (classify_url(*url)) {
    case UrlClass::External:
      post_open_external(app, *url);
      return;
    case UrlClass::Blocked:
      return;
    case UrlClass::InApp:
      break;
  }
  if (is_service_non_app_path(*url)) {
    app.platform.loop.post([&app, href = url->href()] { open_viewer_window(app, href); });
    return;
  }
  // Mail, office and video-embed hosts, the app origin and about: end here.
  if (!config::is_service_page(*url)) return;
  std::optional<std::string> route = zorv_number_route(*url);
  if (!route) route = route_from_link(request.url);
  app.platform.loop.post([&app, route, href = url->href()] {
    if (route) {
      navigate_main(app, *route);
    } else if (platform::WebView* view = view_of(app, "main")) {
      view->navigate(href);
    }
  });
}

void viewer_new_window_policy(ShellApp& app, const platform::NewWindowRequest& request) {
  const auto url = util::Url::parse(request.url);
  if (url && classify_url(*url) == UrlClass::External) post_open_external(app, *url);
}

void deny_new_window(ShellApp&, const platform::NewWindowRequest&) {}

platform::PermissionAnswer window_permission_hook(platform::PermissionKind kind,
                                                  const std::string& page_url) {
  using platform::PermissionAnswer;
  using platform::PermissionKind;
  const bool service = is_service_text(page_url);
  switch (kind) {
    case PermissionKind::microphone:
    case PermissionKind::camera:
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

std::optional<fs::path> downloads_folder() {
  const std::string home = env_or_empty("HOME");
  if (home.empty() || home.front() != '/') return std::nullopt;
  if (auto dir = user_dirs_download(home)) return dir;
  return fs::path(home) / "Downloads";
}

std::string safe_download_name(std::string_view proposed) {
  const std::size_t cut = proposed.find_last_of("/\\");
  if (cut != std::string_view::npos) proposed.remove_prefix(cut + 1);
  std::string name = util::sanitize_file_name(proposed, 200);
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

fs::path unique_download_path(const fs::path& path) {
  // Any entry counts as taken, a dangling link too: the download must never write through it.
  auto taken = [](const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
  };
  if (!taken(path)) return path;
  const std::string stem = path.stem().string();
  const std::string ext = path.has_extension() ? path.extension().string() : std::string();
  const fs::path folder = path.parent_path();
  for (int n = 1; n <= 999; ++n) {
    fs::path candidate = folder / (stem + " (" + std::to_string(n) + ")" + ext);
    if (!taken(candidate)) return candidate;
  }
  return path;
}

std::optional<std::string> on_download_started(ShellApp&, const platform::DownloadStart& start) {
  const auto url = util::Url::parse(start.url);
  if (!url) return std::nullopt;
  const bool accepted = config::is_service_page(*url) ||
                        (url->scheme() == "blob" && classify_url(*url) == UrlClass::InApp);
  if (!accepted) return std::nullopt;
  std::error_code ec;
  fs::path folder;
  if (auto dir = downloads_folder()) {
    folder = *dir;
    fs::create_directories(folder, ec);
  }
  if (folder.empty() || ec) folder = fs::temp_directory_path(ec);
  return unique_download_path(folder / safe_download_name(start.suggested_name)).string();
}

void on_download_done(ShellApp& app, const platform::DownloadDone& done) {
  if (!done.ok) {
    services::show_notification(app, "Download failed", "The file could not be saved.");
    return;
  }
  const fs::path path(done.path);
  const std::string name = path.filename().empty() ? "File" : util::path_display(path.filename());
  services::ClickAction reveal;
  if (!done.path.empty()) {
    reveal = [file = done.path](core::App& a) {
      a.platform.loop.post([&a, file] { (void)a.platform.opener.reveal_file(file); });
    };
  }
  services::show_notification(app, "Download complete", name + " saved to Downloads",
                              std::move(reveal));
}

}  // namespace qm::shell
