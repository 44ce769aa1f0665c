/*
 * Brings the program up, routes window events and stops the engine at exit. Setup loads the
 * settings first, because the links, the documents, the tray and the shortcuts build on them, then
 * starts the subsystems, and only then picks the first route and builds the main window. The menu,
 * tray, deep links, shortcuts and update loop follow. Later, on_window_event passes each event to
 * the subsystems by window label.
 */
#include "shell/startup.h"

#include <fstream>
#include <mutex>
#include <sstream>

#include "browser/browser_runtime.h"
#include "docs/docs_runtime.h"
#include "engine/engine_runtime.h"
#include "offline/offline_runtime.h"
#include "shell/app_windows.h"
#include "shell/launch_args.h"
#include "shell/setup_hooks.h"
#include "shell/shared.h"
#include "shell/shell_settings.h"
#include "shell/url_rules.h"

namespace qm::shell {

namespace {

constexpr char kHome[] = "/next/home";

// An empty file gives empty text, not a failure: inserting nothing sets the fail bit of `s`, while
// only `in` is tested.
std::optional<std::string> read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return s.str();
}

bool has_prefix(const std::string& label, std::string_view prefix) {
  return label.starts_with(prefix);
}

}  // namespace

std::string start_route(const LaunchInfo& launch, bool signed_in) {
  std::vector<std::string> links = launch.deep_links;
  links.insert(links.end(), launch.args.begin(), launch.args.end());
  std::string route = route_from_args(links).value_or(kHome);
  if (signed_in) return route;
  // The sign-in route gets the target without its first five characters: "/next/home" becomes
  // "/home". The view points into `route`, which lives until the call returns.
  return signin_route(route.starts_with("/next") ? std::string_view(route).substr(5)
                                                 : std::string_view("/home"));
}

// An empty result means success; a text is the reason start-up failed. An early return does not
// undo the steps already done.
std::optional<std::string> setup(App& app, SubsystemRuntimes& subsystems, const LaunchInfo& launch,
                                 std::ostream& err) {
  const Settings settings = load_app_settings(app_settings_path(launch.data_dir));
  {
    std::lock_guard lock(app.shared.settings_lock);
    app.shared.settings = settings;
  }
  hooks::install_links(app);
  bool autostart = false;
  for (const std::string& a : launch.args) autostart = autostart || a == "--autostart";

  subsystems.offline.start_local_server(app);
  subsystems.engine.engine_init(app);
  subsystems.offline.start_offline(app);
  // Asked at once: the worker has not registered the offline state yet.
  const std::string route = start_route(launch, subsystems.offline.signed_in_or_grace(app));

  // A spec that cannot be read or started is only logged; start-up goes on.
  if (launch.selftest_spec) {
    const auto text = read_text(*launch.selftest_spec);
    if (!text || !subsystems.browser.start_selftest(app, *text)) err << "[selftest] bad spec\n";
  }
  // The second start is tried only if the first succeeded.
  if (!subsystems.browser.start_lang_sync(app) || !hooks::start_window_list_thread(app)) {
    return "failed to spawn thread";
  }
  subsystems.docs.docs_init(app, settings.doc_tabs);

  const std::vector<std::string> documents =
      collect_document_args(launch.args, 1, launch.working_folder);
  // The main window is built in any case but stays hidden at autostart or when documents were
  // given: with "--autostart" and no documents this is false.
  const bool main_visible = !autostart && documents.empty();
  platform::Window* main = create_main_window(app, route, main_visible);
  if (!main) return "the main window cannot be built";

  if (!documents.empty()) subsystems.offline.open_local_file_gated(app, documents);
  if (autostart && subsystems.browser.open_at_login(app))
    subsystems.offline.show_browser_gated(app);

  hooks::register_menu_handler(app);
  // An error here ends setup before the deep links, shortcuts and update loop are started.
  if (auto error = hooks::build_tray(app)) return error;
  listen_deep_link_events(app, subsystems);
  // Must follow the tray, since a refused shortcut unchecks its tray item.
  hooks::register_startup_shortcuts(app);
  hooks::spawn_update_loop(app);
  return std::nullopt;
}

void on_window_event(App& app, SubsystemRuntimes& subsystems, const std::string& label,
                     platform::WindowEvent& event) {
  using Kind = platform::WindowEvent::Kind;
  switch (event.kind) {
    case Kind::resized:
      if (has_prefix(label, "browser-")) subsystems.browser.layout_browser_window(label);
      if (has_prefix(label, "doctabs-")) subsystems.docs.layout_tab_window(label);
      break;
    case Kind::close_requested:
      // These two windows are hidden instead of closed, so they can be shown again without being
      // rebuilt.
      if (label == "main" || label == "quick") {
        event.prevent_close = true;
        if (platform::Window* w = app.platform.windows.window(label)) w->hide();
      } else if (subsystems.docs.close_tab_window_documents(label)) {
        event.prevent_close = true;
      }
      break;
    // No label test here: each call gets the label of whichever window went away, so it must cope
    // with labels that are not its own.
    case Kind::destroyed:
      subsystems.browser.on_browser_window_destroyed(app, label);
      subsystems.docs.on_doc_window_destroyed(label);
      subsystems.docs.on_print_window_destroyed(label);
      break;
    case Kind::focus_changed:
      subsystems.browser.on_browser_window_focused(app, label, event.focused);
      subsystems.docs.remember_focused_document(label, event.focused);
      break;
    case Kind::files_dropped: {
      std::vector<std::string> office;
      // The extension is passed with its dot, ".docx" for "report.docx". A mixed drop opens just
      // the files that match, and a drop without a match does nothing.
      for (const std::string& p : event.paths) {
        if (docs::is_office_extension(std::filesystem::path(p).extension().string())) {
          office.push_back(p);
        }
      }
      if (!office.empty()) subsystems.offline.open_local_file_gated(app, office);
      break;
    }
    // Listed by name instead of a default, so that a compiler which checks enum switches can point
    // out a kind added later.
    case Kind::moved:
    case Kind::minimized:
    case Kind::restored:
      break;
  }
}

void on_exit(App& app, SubsystemRuntimes& subsystems) {
  subsystems.engine.stop_engine(app);
}

}  // namespace qm::shell
