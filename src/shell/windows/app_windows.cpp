/*
 * Builds the main, quick and viewer windows and connects their web views to the rules for
 * navigation, new windows, permissions and downloads. An AppWindowSpec passes through
 * build_app_window_or_why, which makes the window, to add_app_view, which adds scripts and
 * handlers and then loads the page. When the engine asks about a navigation, answer replies at
 * once and carry_out posts the effects to the UI loop. Windows are found again by label, so a
 * label must be unique among open windows, and a window and its web view share one.
 */
#include "shell/windows/app_windows.h"

#include <nlohmann/json.hpp>

#include "config/app_context.h"
#include "config/origin.h"
#include "core/window_labels.h"
#include "platform/event_loop.h"
#include "platform/opener.h"
#include "services/downloads/downloads.h"
#include "shell/settings/shared.h"
#include "shell/windows/bridge_script.h"
#include "shell/windows/open_external.h"
#include "shell/windows/url_rules.h"
#include "util/json_text.h"
#include "util/url.h"

namespace qm::shell {

using platform::NavigationRequest;

namespace {

constexpr platform::Size kMainSize{1280, 820};
constexpr platform::Size kMainMin{900, 600};
constexpr platform::Size kQuickSize{440, 560};
constexpr platform::Size kQuickMin{360, 420};
constexpr platform::Size kViewerSize{1000, 800};
constexpr platform::Size kViewerMin{480, 360};
// The start page's background (dist/index.html, light and dark): what a window shows until its
// page first paints.
constexpr platform::ThemedColor kStartPageBackground{0xFAF6EF, 0x111813};

std::string app_page(std::string_view page) {
  return config::app_origin() + "/" + std::string(page);
}

std::string main_start_page() {
  return app_page("index.html");
}

// Looks the view up by its window's label, which works because build_app_window_or_why gives both
// the same one. Null when either is gone.
platform::WebView* view_of(ShellApp& app, const std::string& label) {
  platform::Window* w = app.platform.windows.window(label);
  return w ? w->web_view(label) : nullptr;
}

// The JSON string of a text; "/next/home" stands in for one that cannot be written.
std::string json_text(const std::string& text) {
  try {
    return util::json_text(nlohmann::json(text));
  } catch (const nlohmann::json::exception&) {
    return "\"/next/home\"";
  }
}

// Carries out a policy's decision; the effects run from the UI loop, after the engine's answer.
void carry_out(ShellApp& app, const NavigationDecision& decision) {
  switch (decision.action) {
    case NavigationAction::allow:
    case NavigationAction::cancel:
      return;
    case NavigationAction::open_external:
      if (decision.url) {
        // The address is copied into the task, because the decision is gone by the time the loop
        // runs it.
        app.platform.loop.post([&app, url = *decision.url] { open_url_external(app, url); });
      }
      return;
    case NavigationAction::open_viewer:
      if (decision.url) {
        app.platform.loop.post(
            [&app, href = decision.url->href()] { open_viewer_window(app, href); });
      }
      return;
    case NavigationAction::navigate_main:
      // The route wins over the address when both are set. The main view is looked up when the
      // task runs, since the window may have closed in the meantime.
      app.platform.loop.post([&app, route = decision.route, url = decision.url] {
        if (route) {
          navigate_main(app, *route);
        } else if (platform::WebView* view = view_of(app, core::kMainWindow); view && url) {
          view->navigate(url->href());
        }
      });
      return;
  }
}

// The engine's answer to a navigation: only an allowed one goes on.
platform::NavigationDecision answer(ShellApp& app, const NavigationDecision& decision) {
  // For any action other than allow, the engine's own navigation is cancelled and the posted
  // effect takes its place.
  carry_out(app, decision);
  return decision.action == NavigationAction::allow ? platform::NavigationDecision::allow
                                                    : platform::NavigationDecision::cancel;
}

}  // namespace

// Numbered windows share one name towards the page: "viewer-7" becomes "viewer" and "doc-3"
// becomes "doc". Other labels pass unchanged.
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
  // Looks for the token without its version, so a second call adds nothing, even with another
  // version.
  if (current.find("QuillMK-Desktop/") != std::string::npos) return;
  view.set_user_agent(current + user_agent_token(version));
}

platform::Window* build_app_window(ShellApp& app, const AppWindowSpec& spec) {
  util::Result<platform::Window*> built = build_app_window_or_why(app, spec);
  return built ? *built : nullptr;
}

util::Result<platform::Window*> build_app_window_or_why(ShellApp& app, const AppWindowSpec& spec) {
  // The window system itself refuses nothing: a name already taken is what fails a build.
  const std::string quoted = "\u201C" + spec.label + "\u201D";
  if (spec.label.empty()) return util::fail("the window has no name");
  // Callers that reuse a label, as open_viewer_window does, must destroy the old window before
  // they build, or the build ends here.
  if (app.platform.windows.window(spec.label)) {
    return util::fail("another window already has the name " + quoted);
  }
  if (app.platform.windows.web_view(spec.label)) {
    return util::fail("another web view already has the name " + quoted);
  }
  platform::WindowOptions options;
  options.label = spec.label;
  options.title = spec.title;
  options.size = spec.size;
  options.min_size = spec.min_size;
  // Shown where it belongs at once: a window that first shows elsewhere and then moves leaves a
  // hole that every window below it draws again.
  options.position = spec.position;
  options.visible = spec.visible;
  options.always_on_top = spec.always_on_top;
  options.resizable = spec.resizable;
  options.kind = spec.kind;
  options.background = kStartPageBackground;
  // Runs last before the window is made, so the filter sees the finished options and its changes
  // take effect.
  if (app.shared.window_options_filter) app.shared.window_options_filter(options);
  platform::Window* window = app.platform.windows.create_window(options);
  if (!window) return util::fail("the window system did not make the window");
  if (!add_app_view(app, *window, spec)) {
    // A window without its view is not left behind, where it would stay empty.
    window->destroy();
    return util::fail("the window's web view could not be made");
  }
  return window;
}

platform::WebView* add_app_view(ShellApp& app, platform::Window& window, const AppWindowSpec& spec,
                                std::optional<platform::Rect> bounds) {
  platform::WebViewOptions view_options;
  view_options.label = spec.label;
  view_options.bounds = bounds;
  // The order of the scripts is fixed: those the spec puts before the bridge, the bridge itself,
  // then the extra ones, which can therefore rely on the bridge.
  view_options.init_scripts = spec.scripts_before_bridge;
  view_options.init_scripts.push_back(
      bridge_script(app.context.config.version, bridge_window_name(spec.label)));
  for (const std::string& s : spec.extra_init_scripts) view_options.init_scripts.push_back(s);
  view_options.process_group = spec.process_group;
  platform::WebView* view = window.add_web_view(view_options);
  if (!view) return nullptr;
  auto& h = view->handlers();
  if (spec.navigation) {
    // The policy is copied into the handler, because the spec usually ends with the call that
    // built the window while the view lives on. The app is held by reference and must outlive the
    // view.
    h.navigation = [&app, policy = spec.navigation](const NavigationRequest& r) {
      return answer(app, policy(r));
    };
  }
  if (spec.response) {
    h.main_frame_response = [&app, policy = spec.response](const std::string& url) {
      return answer(app, policy(url));
    };
  }
  h.new_window =
      [&app, policy = spec.new_window](
          const platform::NewWindowRequest& r) -> std::optional<platform::NewWindowTarget> {
    // The policy's effect may open a viewer or an outside program, but the engine is never given a
    // window of its own to fill.
    if (policy) carry_out(app, policy(r));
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
  // Comes after the handlers, the scripts and the user agent, so that the first page is already
  // subject to them. A held view stays without an address until start_main_page loads it.
  if (!spec.held) view->navigate(spec.url);
  return view;
}

void show_main_window(core::App& app) {
  platform::Window* w = app.platform.windows.window(core::kMainWindow);
  if (!w) return;
  // Loads the start page of a window that was built held; once the view has an address this does
  // nothing.
  start_main_page(app);
  w->unminimize();
  w->show();
  w->focus();
}

void toggle_main_window(ShellApp& app) {
  platform::Window* w = app.platform.windows.window(core::kMainWindow);
  // Hides the window when it is both visible and focused. One that is visible behind others is
  // brought to the front instead.
  if (w && w->is_visible() && w->is_focused()) {
    w->hide();
    return;
  }
  show_main_window(app);
}

platform::Window* create_main_window(ShellApp& app, const std::string& start_route, bool visible,
                                     bool held) {
  AppWindowSpec spec;
  spec.label = core::kMainWindow;
  spec.url = main_start_page();
  // A visible window is never held, since it would show an empty background until something loaded
  // its page.
  spec.held = held && !visible;
  spec.title = "Quillmark";
  spec.size = kMainSize;
  spec.min_size = kMainMin;
  spec.visible = visible;
  // The route is written as a quoted JSON string, so a quotation mark within it does not end the
  // script's literal.
  spec.extra_init_scripts.push_back("window.__QUILLMARK_START__=" + json_text(start_route) + ";");
  spec.navigation = main_navigation_policy;
  spec.response = main_response_policy;
  spec.new_window = main_new_window_policy;
  return build_app_window(app, spec);
}

void start_main_page(core::App& app) {
  // An empty address means that nothing was loaded yet. Without this test, each showing of the
  // main window would throw away the page the person is on.
  platform::WebView* view = app.platform.windows.web_view(core::kMainWindow);
  // Its start route went in with its scripts when it was built.
  if (view && view->url().empty()) view->navigate(main_start_page());
}

namespace {
// Quick and viewer windows: the plain navigation policy and their own new-window policy.
AppWindowSpec policed_window_spec(std::string label, std::string url, std::string title,
                                  platform::Size size, platform::Size min_size,
                                  NewWindowPolicy new_window) {
  // Options not set here keep the defaults of AppWindowSpec; the caller may still change the
  // result before building, as the quick window does with always_on_top.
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
  platform::Window* w = app.platform.windows.window(core::kQuickWindow);
  if (!w) {
    // The quick window is built on first use and afterwards hidden, not destroyed, so its page
    // keeps its state between uses.
    const std::string url = config::service_origin() + "/next/quick/expense";
    if (!util::Url::parse(url)) return;
    AppWindowSpec spec = policed_window_spec(core::kQuickWindow, url, "ZorvBot quick entry",
                                             kQuickSize, kQuickMin, deny_new_window);
    spec.always_on_top = true;
    platform::Window* built = build_app_window(app, spec);
    if (!built) return;
    // Focus goes to the window first and then to its view, so that typing reaches the page.
    built->focus();
    if (platform::WebView* view = built->web_view(core::kQuickWindow)) view->focus();
    return;
  }
  // The same rule as for the main window: a visible window without focus is raised, not hidden.
  if (w->is_visible() && w->is_focused()) {
    w->hide();
    return;
  }
  w->unminimize();
  w->show();
  w->focus();
  if (platform::WebView* view = w->web_view(core::kQuickWindow)) {
    // The page is not loaded again when the window returns, so its input field is focused by
    // script. A page without that field is left alone.
    view->eval(
        "(function(){var i=document.querySelector('[data-quick-input]');if(i)i.focus();})();");
  }
}

void open_viewer_window(ShellApp& app, const std::string& url) {
  // The atomic step gives each call its own number even from several threads, and the remainder
  // keeps labels within 0 to 999: a counter of 1003 gives "viewer-3".
  const std::uint32_t n = app.shared.viewer_seq.fetch_add(1) % 1000;
  const std::string label = "viewer-" + std::to_string(n);
  // After a thousand viewers the numbers repeat. A window still open under the label is closed
  // first, because a taken name fails the build.
  if (platform::Window* old = app.platform.windows.window(label)) old->destroy();
  build_app_window(app, policed_window_spec(label, url, "Quillmark", kViewerSize, kViewerMin,
                                            viewer_new_window_policy));
}

void navigate_main(ShellApp& app, const std::string& route) {
  // Comes first because it also starts the page of a held window; the view's address read below is
  // then no longer the untouched one.
  show_main_window(app);
  platform::WebView* view = view_of(app, core::kMainWindow);
  if (!view) return;
  // The route is appended to the origin as it is, so it must begin with a slash, like
  // "/next/home".
  const std::string target = config::service_origin() + route;
  const auto current = util::Url::parse(view->url());
  // Service pages can listen for the event below; any other page, such as the start page, is
  // simply replaced by the target.
  if (current && config::is_service_page(*current)) {
    // dispatchEvent answers false when a listener cancels the event, which is how the page says
    // that it changes the route itself. If no listener does, location.assign loads the full
    // address, so the route is reached either way.
    view->eval(
        "(function(p,t){var e=new CustomEvent('quillmark:navigate',{detail:p,cancelable:true});"
        "if(window.dispatchEvent(e))location.assign(t);})(" +
        json_text(route) + "," + json_text(target) + ");");
    return;
  }
  if (!util::Url::parse(target)) return;
  view->navigate(target);
}

std::optional<std::string> on_download_started(ShellApp& app,
                                               const platform::DownloadStart& start) {
  const auto url = util::Url::parse(start.url);
  if (!url) return std::nullopt;
  // A download must come from a service page. A blob address names data made inside a page, so it
  // is judged by classify_url and accepted when it counts as in-app.
  const bool accepted = config::is_service_page(*url) ||
                        (url->scheme() == "blob" && classify_url(*url) == UrlClass::InApp);
  if (!accepted) return std::nullopt;
  // The name is reserved before the path is handed to the engine. A failure is shown to the
  // person, while a refused address above ends without a notice.
  auto reserved = services::reserve_download_file(app.platform.user_folders, start.suggested_name);
  if (!reserved) {
    app.notices.show(app, "Download failed", reserved.error() + ".");
    return std::nullopt;
  }
  return reserved->string();
}

void on_download_done(ShellApp& app, const platform::DownloadDone& done) {
  services::notify_download_done(app.notices, app, done);
}

}  // namespace qm::shell
