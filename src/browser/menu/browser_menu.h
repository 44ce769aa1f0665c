#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "browser/state/browser_menu_bars.h"
#include "platform/menu.h"
#include "util/result.h"

namespace qm::browser {

class BrowserStateHolder;
struct Browser;
class ChromeHost;
class ChromeOps;
class BrowserOutside;

// English text to the text shown in `language`; the English text when there is none.
using TranslateLabel = std::function<std::string(std::string_view language, std::string_view en)>;

// The menu bar of a browser window in `language`, read once: File, Edit, View, History,
// Bookmarks, Window, Help. Every accelerator is checked as the menu facility reads it; the first
// that does not parse fails the build, and the window then gets no menu bar. The Edit items run
// the editing command in the focused web view and take no keys of their own, so that the view
// (and an editor inside the page) keeps Ctrl+Z, X, C, V and A.
util::Result<platform::Menu> build_browser_menu(std::string_view language,
                                                const TranslateLabel& translate);

// The menu bar of a window made now, in the browser language of this moment; none when it
// cannot be built, and the window then goes without one.
std::optional<platform::Menu> browser_menu_bar(Browser& browser);

// Every browser window gets that menu bar.
class RecordMenuBars final : public BrowserMenuBars {
 public:
  std::optional<platform::Menu> menu_bar(Browser& browser) override {
    return browser_menu_bar(browser);
  }
};

// A menu id (after "br:") that runs the chrome op named `op` with the JSON arguments `args`.
struct MenuOp {
  std::string_view id;
  std::string_view op;
  std::string_view args;
};
std::span<const MenuOp> menu_op_rows();

// Runs the "br:" ids of the browser menu bars and the tray. UI thread.
class BrowserMenuCommands {
 public:
  BrowserMenuCommands(BrowserStateHolder& state, ChromeHost& host, ChromeOps& ops,
                      BrowserOutside& outside);

  // True when `id` is a browser command, dealt with (also when there was nothing to do); false
  // for any other id, which the next handler then gets. A window-bound command acts on the
  // focused browser window, else on the greatest window label in byte order, else opens or
  // focuses the browser.
  bool command(const std::string& id);

 private:
  BrowserStateHolder& state_;
  ChromeHost& host_;
  ChromeOps& ops_;
  BrowserOutside& outside_;
};

}  // namespace qm::browser
