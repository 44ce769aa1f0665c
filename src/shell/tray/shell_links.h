#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "shell/settings/shell_app.h"

namespace qm::browser {
class BrowserShellService;
}
namespace qm::docs {
class DocsShellService;
}
namespace qm::util {
class Url;
}

namespace qm::shell {

// What the tray, its menus and the window list reach beyond the shell's state: the other
// subsystems and the menu actions whose bodies live below the tray (windows, updates) or beside
// it. Unset members fall back to the stand-ins of the subsystems and to those bodies.
struct ShellLinks {
  browser::BrowserShellService* browser = nullptr;
  docs::DocsShellService* docs = nullptr;
  std::function<void(ShellApp&)> request_zorv_number;
  std::function<void(ShellApp&)> print_focused;
  std::function<void(ShellApp&, const util::Url&)> open_url_external;
  std::function<void(ShellApp&, bool manual)> check_for_updates;
  std::function<void(ShellApp&)> install_update;
};

// The shell's menus' part of `Shared`: the links, every member set, and the window list's memory
// of what it pushed last.
struct ShellRuntime {
  ShellLinks links;
  std::mutex window_list_signature_lock;
  std::string window_list_signature;  // empty: nothing pushed yet, or an empty list
};

// Setup installs the links once, on the UI thread, before the tray is built. Installing starts
// the window list afresh.
void install_shell_links(Shared& shared, ShellLinks links);
// The installed runtime; before install_shell_links, one made of the stand-ins.
std::shared_ptr<ShellRuntime> shell_runtime(Shared& shared);

}  // namespace qm::shell
