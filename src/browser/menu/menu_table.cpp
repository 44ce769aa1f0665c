// The browser menu bar's items.
#include <string>

#include "browser/menu/browser_menu.h"
#include "platform/key_combo.h"

namespace qm::browser {
namespace {

using platform::Menu;
using platform::MenuItem;

// Makes the items of one menu bar and remembers the first accelerator that does not parse. It only
// refers to the caller's language text and translate function, so it must not outlive the build
// call.
struct Builder {
  std::string_view language;
  const TranslateLabel& translate;
  // Empty as long as every accelerator checked so far has parsed.
  std::string failure;

  std::string tr(std::string_view en) const { return translate(language, en); }

  // An item whose text is translated; its accelerator must parse.
  MenuItem item(std::string id, std::string_view en, std::string accelerator = {}) {
    return plain(std::move(id), tr(en), std::move(accelerator));
  }
  // Takes the text as it is, without translation.
  MenuItem plain(std::string id, std::string text, std::string accelerator = {}) {
    // The check comes before the next line, which moves the accelerator away.
    check(accelerator);
    return MenuItem::item(std::move(id), std::move(text), std::move(accelerator));
  }
  // An editing item: it shows its keys and leaves them to the focused web view, whose page may
  // have an editor with an undo and copy of its own.
  MenuItem edit(std::string id, std::string text, std::string keys) {
    // Shown keys are checked like real accelerators, so a typing error in them fails the build
    // too.
    check(keys);
    return MenuItem::item(std::move(id), std::move(text)).showing_keys(std::move(keys));
  }
  void check(const std::string& keys) {
    // An item without keys has nothing to check. Once a failure is stored, later keys are skipped,
    // so the error reported is the first one in menu order: braced lists are evaluated from left
    // to right.
    if (keys.empty() || !failure.empty()) return;
    auto parsed = platform::parse_key_combo(keys, platform::RepeatedModifiers::merged);
    // A bad key does not stop the build here. The item is still made, and build_browser_menu()
    // looks at the failure once at the end.
    if (!parsed) failure = parsed.error();
  }
  MenuItem submenu(std::string id, std::string_view en, Menu items) const {
    return MenuItem::submenu(std::move(id), tr(en), std::move(items));
  }
};

Menu window_items(Builder& b) {
  Menu m = {b.plain("br:minimize", "Minimize"),
            b.plain("br:maximize", "Maximize"),
            MenuItem::separator(),
            b.item("br:tab_search", "Search Tabs…", "CmdOrCtrl+Shift+A"),
            b.item("br:next_tab", "Next Tab", "Ctrl+Tab"),
            b.item("br:prev_tab", "Previous Tab", "Ctrl+Shift+Tab")};
  // For n = 3 this adds "br:tab3" with the text "Tab 3" and the keys CmdOrCtrl+3. The ninth item
  // reads "Last Tab", because the command handler turns 9 into index -1 and not into the ninth
  // tab.
  for (int n = 1; n <= 9; ++n) {
    const std::string d = std::to_string(n);
    m.push_back(b.plain("br:tab" + d, n == 9 ? "Last Tab" : "Tab " + d, "CmdOrCtrl+" + d));
  }
  m.push_back(MenuItem::separator());
  // This id has the "br:" prefix and is answered by BrowserMenuCommands; the plain "open" below is
  // refused there and goes to another handler.
  m.push_back(b.item("br:open_browser", "Quillmark Browser", "CmdOrCtrl+Shift+B"));
  // No keys: Ctrl+0 is Actual Size.
  m.push_back(b.item("open", "Open Quillmark"));
  return m;
}

}  // namespace

util::Result<Menu> build_browser_menu(std::string_view language, const TranslateLabel& translate) {
  // One builder serves all the menus, so a bad accelerator in any of them ends up in the same
  // failure field.
  Builder b{language, translate, {}};
  Menu bar;
  // The submenu ids start with "br-menu:", which does not match the "br:" prefix, so they can
  // never be taken for commands.
  bar.push_back(
      b.submenu("br-menu:file", "File",
                {b.item("br:new_tab", "New Tab", "CmdOrCtrl+T"),
                 b.item("br:new_window", "New Window", "CmdOrCtrl+N"),
                 b.item("br:new_private", "New Private Window", "CmdOrCtrl+Shift+N"),
                 b.item("br:location", "Open Location…", "CmdOrCtrl+L"), MenuItem::separator(),
                 b.item("br:close_tab", "Close Tab", "CmdOrCtrl+W"),
                 b.item("br:close_window", "Close Window", "CmdOrCtrl+Shift+W"),
                 b.item("br:reopen", "Reopen Closed Tab", "CmdOrCtrl+Shift+T"),
                 MenuItem::separator(), b.item("br:print", "Print…", "CmdOrCtrl+P")}));
  // The toolkit's usual texts, untranslated like the platform's own items elsewhere.
  bar.push_back(b.submenu(
      "br-menu:edit", "Edit",
      {b.edit("br:undo", "Undo", "CmdOrCtrl+Z"), b.edit("br:redo", "Redo", "CmdOrCtrl+Shift+Z"),
       MenuItem::separator(), b.edit("br:cut", "Cut", "CmdOrCtrl+X"),
       b.edit("br:copy", "Copy", "CmdOrCtrl+C"), b.edit("br:paste", "Paste", "CmdOrCtrl+V"),
       b.edit("br:select_all", "Select All", "CmdOrCtrl+A"), MenuItem::separator(),
       b.item("br:find", "Find…", "CmdOrCtrl+F"),
       b.item("br:find_next", "Find Next", "CmdOrCtrl+G")}));
  // Each "br:" id must be known to the command handler. The three zoom ids share one op there and
  // differ only in the delta they send.
  bar.push_back(b.submenu(
      "br-menu:view", "View",
      {b.item("br:reload", "Reload Page", "CmdOrCtrl+R"), b.item("br:stop", "Stop", "CmdOrCtrl+."),
       MenuItem::separator(), b.item("br:zoom_in", "Zoom In", "CmdOrCtrl+="),
       b.item("br:zoom_out", "Zoom Out", "CmdOrCtrl+-"),
       b.item("br:zoom_reset", "Actual Size", "CmdOrCtrl+0"), MenuItem::separator(),
       b.item("br:bookmarks_bar", "Show Bookmarks Bar"),
       // F11: Ctrl+Ctrl+F would be Find's key.
       b.item("br:fullscreen", "Full Screen", "F11"), MenuItem::separator(),
       b.item("br:view_source", "View Source", "Alt+CmdOrCtrl+U"),
       b.item("br:devtools", "Developer Tools", "Alt+CmdOrCtrl+I")}));
  bar.push_back(b.submenu(
      "br-menu:history", "History",
      {b.item("br:back", "Back", "CmdOrCtrl+["), b.item("br:forward", "Forward", "CmdOrCtrl+]"),
       MenuItem::separator(), b.item("br:history", "Show All History", "CmdOrCtrl+Y")}));
  // Two ids differ by one letter: "br:bookmark" runs a script in the chrome page, "br:bookmarks"
  // opens the bookmarks page.
  bar.push_back(b.submenu("br-menu:bookmarks", "Bookmarks",
                          {b.item("br:bookmark", "Bookmark This Page", "CmdOrCtrl+D"),
                           b.item("br:bookmarks", "Bookmark Manager", "Alt+CmdOrCtrl+B"),
                           b.item("br:downloads", "Downloads", "Alt+CmdOrCtrl+L")}));
  bar.push_back(b.submenu("br-menu:window", "Window", window_items(b)));
  bar.push_back(b.submenu("br-menu:help", "Help", {b.plain("help", "Quillmark Help")}));
  // The bar is complete by now, but with a failure it is dropped as a whole, so no window gets a
  // partly working menu.
  if (!b.failure.empty()) return util::fail(b.failure);
  return bar;
}

}  // namespace qm::browser
