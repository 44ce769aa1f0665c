#include "shell/startup/startup.h"

#include <mutex>

#include "browser/api/browser_runtime.h"
#include "config/app_context.h"
#include "core/window_labels.h"
#include "docs/api/docs_runtime.h"
#include "docs/api/office_extension.h"
#include "engine/api/engine_runtime.h"
#include "local/api/local_runtime.h"
#include "offline/api/offline_runtime.h"
#include "platform/event_loop.h"
#include "shell/settings/shared.h"
#include "shell/settings/shell_settings.h"
#include "shell/shortcuts/shortcuts.h"
#include "shell/startup/launch_args.h"
#include "shell/tray/app_tray.h"
#include "shell/tray/menu_events.h"
#include "shell/tray/shell_links.h"
#include "shell/tray/window_list.h"
#include "shell/updates/updater.h"
#include "shell/windows/app_windows.h"
#include "shell/windows/url_rules.h"
#include "util/atomic_write.h"
#include "util/read_file.h"

namespace qm::shell {

namespace {

constexpr char kHome[] = "/next/home";
// The longest the hidden main window's page waits for the browser's page in front.
constexpr unsigned kMainPageWaitMs = 3000;

Settings current_settings(ShellApp& app) {
  std::lock_guard lock(app.shared.settings_lock);
  return app.shared.settings;
}

// Hands the menus, tray and window list the browser and the documents (their other links are the
// shell's own actions) and installs the shortcut handler.
void install_links(ShellApp& app, SubsystemRuntimes& subsystems) {
  ShellLinks links;
  links.browser = subsystems.browser_shell;
  links.docs = subsystems.docs_shell;
  install_shell_links(app.shared, std::move(links));
  install_global_shortcut_handler(app);
}

}  // namespace

std::string start_route(const LaunchInfo& launch, bool signed_in) {
  std::vector<std::string> links = launch.deep_links;
  links.insert(links.end(), launch.args.begin(), launch.args.end());
  std::string route = route_from_args(links).value_or(kHome);
  if (signed_in) return route;
  return signin_route(route.starts_with("/next") ? std::string_view(route).substr(5)
                                                 : std::string_view("/home"));
}

util::Status setup(ShellApp& app, SubsystemRuntimes& subsystems, const LaunchInfo& launch,
                   std::ostream& err) {
  const auto settings_path = app_settings_path(launch.data_dir);
  // A save killed before its rename leaves its temporary; nothing writes the file yet.
  if (settings_path) util::remove_stale_temporaries(*settings_path);
  const Settings settings = load_app_settings(settings_path);
  {
    std::lock_guard lock(app.shared.settings_lock);
    app.shared.settings = settings;
    app.shared.settings_path = settings_path;
  }
  install_links(app, subsystems);
  bool autostart = false;
  for (const std::string& a : launch.args) autostart = autostart || a == "--autostart";

  subsystems.local.start_local_server(app);
  subsystems.engine.engine_init(app);
  subsystems.offline.start_offline(app);
  // Asked at once: the worker has not registered the offline state yet.
  const std::string route = start_route(launch, subsystems.offline.signed_in_or_grace(app));

  if (launch.selftest_plan) {
    const auto text = util::read_file(*launch.selftest_plan);
    if (!text || !subsystems.browser.start_selftest(app, *text)) err << "[selftest] bad plan\n";
  }
  if (!subsystems.browser.start_lang_sync(app) || start_window_list_thread(app) == 0) {
    return util::fail("failed to spawn thread");
  }
  subsystems.docs.docs_init(app, settings.doc_tabs);

  const std::vector<std::string> documents =
      collect_document_args(launch.args, 1, launch.working_folder);
  const bool main_visible = !autostart && documents.empty();
  // Every window carries the program's icon (and the badge goes over it); the program cannot
  // start without one.
  const auto& icon = app.context.default_window_icon;
  if (!icon || icon->empty() ||
      !app.platform.windows.set_default_icon(platform::WindowIcon{.png = *icon})) {
    return util::fail("icon");
  }
  const bool browser_at_login = autostart && subsystems.browser.open_at_login(app);
  const bool hold_main_page = browser_at_login && documents.empty();
  platform::Window* main = create_main_window(app, route, main_visible, hold_main_page);
  if (!main) return util::fail("the main window cannot be built");

  if (!documents.empty()) subsystems.offline.open_local_file_gated(app, documents);
  if (browser_at_login) subsystems.offline.show_browser_gated(app);
  if (hold_main_page) {
    // The hidden main window's page starts its web process and its load from the service once
    // the browser's page in front has loaded, so that they do not compete with the page shown.
    subsystems.browser.after_front_page(app, [&app] { start_main_page(app); });
    app.platform.loop.add_timer(kMainPageWaitMs, false, [&app] { start_main_page(app); });
  }

  install_menu_event_handler(app);
  if (auto tray = build_tray(app, current_settings(app)); !tray) return tray;
  listen_deep_link_events(app, subsystems);
  register_shortcuts_at_start(app, current_settings(app));
  update_loop(app);
  // Browser pages and web pages on the command line open as a later start's would: not beside
  // documents, and app links made the start route.
  if (documents.empty()) handle_launch_urls(app, subsystems, browser_links(launch.args));
  return {};
}

void start_up(ShellApp& app, SubsystemRuntimes& subsystems, const LaunchInfo& launch,
              std::ostream& err, std::function<void()> ready) {
  app.platform.loop.post([&app, &subsystems, &launch, &err, ready = std::move(ready)] {
    if (auto started = setup(app, subsystems, launch, err); !started) {
      err << "error while building Quillmark: " << started.error() << "\n";
      app.platform.loop.quit(1);
      return;
    }
    if (ready) ready();
  });
}

void on_window_event(ShellApp& app, SubsystemRuntimes& subsystems, const std::string& label,
                     platform::WindowEvent& event) {
  using Kind = platform::WindowEvent::Kind;
  switch (event.kind) {
    case Kind::close_requested:
      if (label == core::kMainWindow || label == core::kQuickWindow) {
        event.prevent_close = true;
        if (platform::Window* w = app.platform.windows.window(label)) w->hide();
      }
      break;
    case Kind::files_dropped: {
      std::vector<std::string> office;
      for (const std::string& p : event.paths) {
        if (docs::is_office_extension(std::filesystem::path(p).extension().string())) {
          office.push_back(p);
        }
      }
      if (!office.empty()) subsystems.offline.open_local_file_gated(app, office);
      break;
    }
    default:
      break;
  }
}

void on_exit(ShellApp& app, SubsystemRuntimes& subsystems) {
  subsystems.engine.stop_engine(app);
}

}  // namespace qm::shell
