/*
 * Holds the functions and services through which the menus reach the rest of the program. Links
 * left empty are filled with defaults before a runtime is stored, so callers need not test them.
 * The stored pointer is read and replaced under the links lock.
 */
#include "shell/tray/shell_links.h"

#include "browser/api/browser_shell_service.h"
#include "docs/api/docs_shell_service.h"
#include "shell/settings/shared.h"
#include "shell/tray/zorv_number.h"
#include "shell/updates/updater.h"
#include "shell/windows/open_external.h"
#include "shell/windows/printing.h"

namespace qm::shell {
namespace {

std::shared_ptr<ShellRuntime> make_runtime(ShellLinks links) {
  static browser::UnavailableBrowserShellService no_browser;
  static docs::UnavailableDocsShellService no_docs;
  if (!links.browser) links.browser = &no_browser;
  if (!links.docs) links.docs = &no_docs;
  if (!links.request_zorv_number) links.request_zorv_number = request_zorv_number;
  if (!links.print_focused) links.print_focused = print_focused;
  if (!links.open_url_external) links.open_url_external = open_url_external;
  if (!links.check_for_updates) {
    links.check_for_updates = [](ShellApp& app, bool manual) { check_for_updates(app, manual); };
  }
  if (!links.install_update) links.install_update = [](ShellApp& app) { install_update(app); };
  auto runtime = std::make_shared<ShellRuntime>();
  runtime->links = std::move(links);
  return runtime;
}

}  // namespace

void install_shell_links(Shared& shared, ShellLinks links) {
  // Built before locking, so the lock covers only the swap. Callers still holding the earlier
  // runtime keep it alive.
  auto runtime = make_runtime(std::move(links));
  std::lock_guard lock(shared.links_lock);
  shared.links = std::move(runtime);
}

std::shared_ptr<ShellRuntime> shell_runtime(Shared& shared) {
  std::lock_guard lock(shared.links_lock);
  // A call before installation gets the defaults; a later install replaces them, so fetch the
  // runtime anew for each use.
  if (!shared.links) shared.links = make_runtime({});
  return shared.links;
}

}  // namespace qm::shell
