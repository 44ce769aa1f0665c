/*
 * Turns the id of a clicked menu item into an action, for the tray and the window menus alike.
 * on_menu_event offers the id to the window list, the browser and the documents in turn; the first
 * to return true ends the search, and what is left is looked up in the shell's own table. Actions
 * that need another subsystem reach it through the ShellLinks they are handed.
 */
#include "shell/tray/menu_events.h"

#include <array>
#include <string_view>

#include "browser/api/browser_shell_service.h"
#include "config/origin.h"
#include "core/window_labels.h"
#include "docs/api/docs_shell_service.h"
#include "platform/web_view.h"
#include "platform/window.h"
#include "shell/settings/shared.h"
#include "shell/shortcuts/shortcuts.h"
#include "shell/tray/app_tray.h"
#include "shell/tray/shell_links.h"
#include "shell/tray/window_list.h"
#include "shell/windows/app_windows.h"
#include "util/url.h"
#include "util/worker_pool.h"

namespace qm::shell {
namespace {

using Action = void (*)(ShellApp&, ShellLinks&);

// Makes one plain function for each route, which fits the Action pointer. The route must be a
// named constant with static storage, since a string literal cannot be a template argument for a
// pointer.
template <const char* Route>
void go(ShellApp& app, ShellLinks&) {
  navigate_main(app, Route);
}

constexpr char kHomeRoute[] = "/next/home";
constexpr char kToday[] = "/next/home#home-today";
constexpr char kChat[] = "/next/chat";
constexpr char kMail[] = "/next/mail";
constexpr char kWorkspace[] = "/next/workspace";
constexpr char kNotes[] = "/next/notes";
constexpr char kCompose[] = "/next/notes?new=1";
constexpr char kOffice[] = "/next/office";
constexpr char kSettings[] = "/next/settings";

void help(ShellApp& app, ShellLinks& links) {
  // An address that does not parse opens nothing.
  if (auto url = util::Url::parse(config::service_origin() + "/support")) {
    links.open_url_external(app, *url);
  }
}

void reload(ShellApp& app, ShellLinks&) {
  if (platform::WebView* main = app.platform.windows.web_view(core::kMainWindow)) {
    main->eval("window.location.reload()");
  }
}

void print(ShellApp& app, ShellLinks& links) {
  // The documents are asked first; only their false sends the job to print_focused.
  if (!links.docs->print_focused_document(app)) links.print_focused(app);
}

// The task takes its own copy of the link function, so it does not depend on the links outliving
// this call; `app` is held by reference and must outlive the task. The `true` marks the check as
// manual.
void check_update(ShellApp& app, ShellLinks& links) {
  // The check waits on the network: it runs on the blocking pool and the menu returns at once.
  (void)app.shared.blocking.spawn_blocking(
      app.pool, [&app, check = links.check_for_updates] { check(app, true); });
}

struct ShellId {
  std::string_view id;
  Action action;
};

// Keep the size equal to the number of entries. Too small does not compile; too large adds entries
// with an empty id and a null action, which an empty menu id would match and call.
constexpr std::array<ShellId, 21> kShellIds = {{
    {"open", [](ShellApp& app, ShellLinks&) { show_main_window(app); }},
    {"home", go<kHomeRoute>},
    {"today", go<kToday>},
    {"chat", go<kChat>},
    {"mail", go<kMail>},
    {"workspace", go<kWorkspace>},
    {"notes", go<kNotes>},
    {"compose", go<kCompose>},
    {"office", go<kOffice>},
    {"settings", go<kSettings>},
    {"expense", [](ShellApp& app, ShellLinks&) { toggle_quick_window(app); }},
    {"zorv_number", [](ShellApp& app, ShellLinks& links) { links.request_zorv_number(app); }},
    {"help", help},
    {"reload", reload},
    {"print", print},
    {"quit", [](ShellApp& app, ShellLinks& links) { links.docs->request_quit(app); }},
    {"autostart", [](ShellApp& app, ShellLinks&) { toggle_autostart(app); }},
    {"shortcut",
     [](ShellApp& app, ShellLinks&) { toggle_shortcut(app, ShortcutChoice::quick_compose); }},
    {"expense_shortcut",
     [](ShellApp& app, ShellLinks&) { toggle_shortcut(app, ShortcutChoice::quick_expense); }},
    {"check_update", check_update},
    {"install_update", [](ShellApp& app, ShellLinks& links) { links.install_update(app); }},
}};

}  // namespace

void on_menu_event(ShellApp& app, const std::string& id) {
  // The shared pointer keeps these links alive until the event is handled, even if others are
  // installed meanwhile. `links` points into it.
  auto runtime = shell_runtime(app.shared);
  ShellLinks& links = runtime->links;
  if (focus_window_menu(app, id)) return;
  if (links.browser->browser_menu_command(app, id)) return;
  if (links.docs->doc_menu_command(app, id)) return;
  for (const auto& entry : kShellIds) {
    if (entry.id == id) {
      entry.action(app, links);
      return;
    }
  }
}

void install_menu_event_handler(ShellApp& app) {
  // The first argument is ignored: the id alone decides what happens.
  app.platform.windows.set_menu_handler(
      [&app](const std::string&, const std::string& id) { on_menu_event(app, id); });
}

}  // namespace qm::shell
