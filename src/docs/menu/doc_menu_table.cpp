/*
 * Builds the document menus as plain data: the whole bar, and the Open Recent items that are
 * passed into it or swapped in later on their own. Nothing here acts on a click; the ids are the
 * link to doc_menu_command, which cuts the "doc:" prefix and reads the rest, so an id changed here
 * must change there too.
 */
#include "docs/menu/doc_menu_table.h"

#include <algorithm>

#include "docs/state/doc_paths.h"
#include "docs/state/doc_title.h"
#include "docs/state/shown_name.h"
#include "util/text.h"

namespace qm::docs {
namespace {

using platform::MenuItem;

MenuItem item(std::string id, std::string text, std::string keys = {}) {
  return MenuItem::item(std::move(id), std::move(text), std::move(keys)).once();
}

}  // namespace

// "quit", "open" and "help" carry no "doc:" prefix, so doc_menu_command returns false for them and
// leaves them to its caller. The ids kOpenRecentMenu and kPreferTabsItem are also how DocMenus
// finds those entries in a bar already on a window.
platform::Menu doc_menu_bar(bool prefer_tabs, platform::Menu open_recent) {
  platform::Menu file = {
      item("doc:new_same", "New", "CmdOrCtrl+N"),
      MenuItem::submenu("doc:new_menu", "New",
                        {item("doc:new_docx", "Document"), item("doc:new_xlsx", "Spreadsheet"),
                         item("doc:new_pptx", "Presentation")}),
      item("doc:open", "Open\u2026", "CmdOrCtrl+O"),
      MenuItem::submenu(kOpenRecentMenu, "Open Recent", std::move(open_recent)),
      MenuItem::separator(),
      item("doc:save", "Save", "CmdOrCtrl+S"),
      item("doc:save_as", "Save As\u2026", "CmdOrCtrl+Shift+S"),
      item("doc:export_pdf", "Export as PDF\u2026"),
      MenuItem::separator(),
      item("doc:print", "Print\u2026", "CmdOrCtrl+P"),
      MenuItem::separator(),
      item("doc:assistant", "Quillmark Assistant", "CmdOrCtrl+Shift+K"),
      item("doc:engine_pack", "Offline Editing Pack\u2026"),
      MenuItem::separator(),
      item("doc:close", "Close", "CmdOrCtrl+W"),
      item("quit", "Exit Quillmark"),
  };
  platform::Menu edit = {
      item("doc:uno:Undo", "Undo"),
      item("doc:uno:Redo", "Redo"),
      MenuItem::separator(),
      item("doc:uno:Cut", "Cut"),
      item("doc:uno:Copy", "Copy"),
      item("doc:uno:Paste", "Paste"),
      item("doc:uno:SelectAll", "Select All"),
      MenuItem::separator(),
      item("doc:uno:SearchDialog", "Find and Replace\u2026"),
  };
  platform::Menu view = {item("doc:fullscreen", "Full Screen", "F11")};
  platform::Menu window = {
      MenuItem::check(kPreferTabsItem, "Open Documents in Tabs", prefer_tabs).once(),
      MenuItem::separator(),
      item("open", "Quillmark"),
  };
  platform::Menu help = {item("help", "Quillmark Help")};
  return {
      MenuItem::submenu("doc:file_menu", "File", std::move(file)),
      MenuItem::submenu("doc:edit_menu", "Edit", std::move(edit)),
      MenuItem::submenu("doc:view_menu", "View", std::move(view)),
      MenuItem::submenu("doc:window_menu", "Window", std::move(window)),
      MenuItem::submenu("doc:help_menu", "Help", std::move(help)),
  };
}

std::string recent_item_text(const std::filesystem::path& path) {
  const std::string file = shown_name(display_file_name(path));
  const std::filesystem::path folder = path.parent_path().filename();
  // A file directly under the root has a parent without a name: "/plan.docx" gives "plan.docx",
  // while "/work/Reports/plan.docx" also names "Reports".
  if (folder.empty()) return file;
  return file + kTitleSeparator + shown_name(util::path_display(folder));
}

platform::Menu open_recent_items(const std::vector<std::filesystem::path>& recent,
                                 const std::vector<offline::CloudCopy>& copies) {
  platform::Menu out;
  const std::size_t shown = std::min(copies.size(), kRecentMenuCopies);
  for (std::size_t i = 0; i < shown; ++i) {
    // Walks back from the end of the list: with 10 copies and a limit of 8 it takes indexes 9 down
    // to 2. `shown` is never above the size, so the subtraction can't go below zero.
    const offline::CloudCopy& c = copies[copies.size() - 1 - i];
    out.push_back(item("doc:cloud:" + c.file_id,
                       shown_name(c.name) + kTitleSeparator + "Quillmark (offline copy)"));
  }
  // Without copies there is no separator, so the menu doesn't start with a line.
  if (shown > 0) out.push_back(MenuItem::separator());
  if (recent.empty()) {
    out.push_back(item("doc:recent_none", "No Recent Documents").disabled());
    return out;
  }
  for (std::size_t i = 0; i < recent.size(); ++i) {
    // The id holds the place in the list, not the path, so `recent` must come in the same order
    // that open_recent counts in.
    out.push_back(item("doc:recent:" + std::to_string(i), recent_item_text(recent[i])));
  }
  out.push_back(MenuItem::separator());
  out.push_back(item("doc:recent_clear", "Clear Menu"));
  return out;
}

}  // namespace qm::docs
