#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "browser/menu/browser_menu.h"
#include "platform/key_combo.h"

namespace qm::browser {
namespace {

using platform::Menu;
using platform::MenuItem;

// One line per entry: "Title | text | id | keys", "Title | -" for a separator.
std::vector<std::string> lines(const Menu& bar) {
  // The checks in here are EXPECT, not ASSERT, since an ASSERT needs a function that returns void.
  std::vector<std::string> out;
  for (const MenuItem& sub : bar) {
    EXPECT_EQ(sub.kind, MenuItem::Kind::submenu);
    for (const MenuItem& item : sub.children) {
      EXPECT_TRUE(item.enabled);
      // Separators have no id or keys to print, so they get the short form and skip the item check
      // below.
      if (item.kind == MenuItem::Kind::separator) {
        out.push_back(sub.text + " | -");
        continue;
      }
      EXPECT_EQ(item.kind, MenuItem::Kind::item) << item.id;
      // The accelerator is what the menu itself claims, while shown_keys are only displayed. An
      // item with just the latter has a blank keys column, as in "Edit | Undo | br:undo |  | shows
      // CmdOrCtrl+Z".
      out.push_back(sub.text + " | " + item.text + " | " + item.id + " | " + item.accelerator +
                    (item.shown_keys.empty() ? "" : " | shows " + item.shown_keys));
    }
  }
  return out;
}

// Stands in for the translator. English comes back unchanged; for "ne", "New Tab" becomes "ne:New
// Tab".
std::string tagged(std::string_view language, std::string_view en) {
  return language == "en" ? std::string(en) : std::string(language) + ":" + std::string(en);
}

TEST(BrowserMenu, HoldsTheItemsIdsAndKeysOfTheTable) {
  auto bar = build_browser_menu("en", tagged);
  // The error text is read only when the check fails, so bar.error() is not touched on a good
  // result.
  ASSERT_TRUE(bar.ok()) << bar.error();
  // Order counts as well as content: moving an item or a separator fails the comparison.
  const std::vector<std::string> want = {
      "File | New Tab | br:new_tab | CmdOrCtrl+T",
      "File | New Window | br:new_window | CmdOrCtrl+N",
      "File | New Private Window | br:new_private | CmdOrCtrl+Shift+N",
      "File | Open Location… | br:location | CmdOrCtrl+L",
      "File | -",
      "File | Close Tab | br:close_tab | CmdOrCtrl+W",
      "File | Close Window | br:close_window | CmdOrCtrl+Shift+W",
      "File | Reopen Closed Tab | br:reopen | CmdOrCtrl+Shift+T",
      "File | -",
      "File | Print… | br:print | CmdOrCtrl+P",
      // The toolkit has no standard edit items; ours leave the keys to the focused web view.
      "Edit | Undo | br:undo |  | shows CmdOrCtrl+Z",
      "Edit | Redo | br:redo |  | shows CmdOrCtrl+Shift+Z",
      "Edit | -",
      "Edit | Cut | br:cut |  | shows CmdOrCtrl+X",
      "Edit | Copy | br:copy |  | shows CmdOrCtrl+C",
      "Edit | Paste | br:paste |  | shows CmdOrCtrl+V",
      "Edit | Select All | br:select_all |  | shows CmdOrCtrl+A",
      "Edit | -",
      "Edit | Find… | br:find | CmdOrCtrl+F",
      "Edit | Find Next | br:find_next | CmdOrCtrl+G",
      "View | Reload Page | br:reload | CmdOrCtrl+R",
      "View | Stop | br:stop | CmdOrCtrl+.",
      "View | -",
      "View | Zoom In | br:zoom_in | CmdOrCtrl+=",
      "View | Zoom Out | br:zoom_out | CmdOrCtrl+-",
      "View | Actual Size | br:zoom_reset | CmdOrCtrl+0",
      "View | -",
      "View | Show Bookmarks Bar | br:bookmarks_bar | ",
      // Mended: F11, since Ctrl+Ctrl+F is Find's key.
      "View | Full Screen | br:fullscreen | F11",
      "View | -",
      "View | View Source | br:view_source | Alt+CmdOrCtrl+U",
      "View | Developer Tools | br:devtools | Alt+CmdOrCtrl+I",
      "History | Back | br:back | CmdOrCtrl+[",
      "History | Forward | br:forward | CmdOrCtrl+]",
      "History | -",
      "History | Show All History | br:history | CmdOrCtrl+Y",
      "Bookmarks | Bookmark This Page | br:bookmark | CmdOrCtrl+D",
      "Bookmarks | Bookmark Manager | br:bookmarks | Alt+CmdOrCtrl+B",
      "Bookmarks | Downloads | br:downloads | Alt+CmdOrCtrl+L",
      "Window | Minimize | br:minimize | ",
      "Window | Maximize | br:maximize | ",
      "Window | -",
      "Window | Search Tabs… | br:tab_search | CmdOrCtrl+Shift+A",
      "Window | Next Tab | br:next_tab | Ctrl+Tab",
      "Window | Previous Tab | br:prev_tab | Ctrl+Shift+Tab",
      "Window | Tab 1 | br:tab1 | CmdOrCtrl+1",
      "Window | Tab 2 | br:tab2 | CmdOrCtrl+2",
      "Window | Tab 3 | br:tab3 | CmdOrCtrl+3",
      "Window | Tab 4 | br:tab4 | CmdOrCtrl+4",
      "Window | Tab 5 | br:tab5 | CmdOrCtrl+5",
      "Window | Tab 6 | br:tab6 | CmdOrCtrl+6",
      "Window | Tab 7 | br:tab7 | CmdOrCtrl+7",
      "Window | Tab 8 | br:tab8 | CmdOrCtrl+8",
      "Window | Last Tab | br:tab9 | CmdOrCtrl+9",
      "Window | -",
      "Window | Quillmark Browser | br:open_browser | CmdOrCtrl+Shift+B",
      // Mended: no keys, since Ctrl+0 is Actual Size.
      "Window | Open Quillmark | open | ",
      "Help | Quillmark Help | help | ",
  };
  EXPECT_EQ(lines(*bar), want);
}

TEST(BrowserMenu, NoTwoItemsShareKeysAndEveryKeyParses) {
  auto bar = build_browser_menu("en", tagged);
  ASSERT_TRUE(bar.ok());
  std::vector<std::string> seen;
  for (const MenuItem& sub : *bar)
    for (const MenuItem& item : sub.children) {
      // Items that only show their keys take part too. An accelerator of CmdOrCtrl+C elsewhere
      // would clash with Copy, which needs that key in the web view.
      const std::string& text = item.accelerator.empty() ? item.shown_keys : item.accelerator;
      if (text.empty()) continue;
      // Merging repeated modifiers lets a text parse even when two of its modifiers come out as
      // the same key.
      auto combo = platform::parse_key_combo(text, platform::RepeatedModifiers::merged);
      // Has to be an ASSERT, because the combo is dereferenced next.
      ASSERT_TRUE(combo.ok()) << text;
      // Compares the text made from the parsed combo, not the menu's own spelling, so two
      // spellings of one combo count as a clash.
      const std::string keys = platform::key_combo_text(*combo);
      EXPECT_EQ(std::count(seen.begin(), seen.end(), keys), 0) << keys << " of " << item.id;
      seen.push_back(keys);
    }
}

TEST(BrowserMenu, TranslatesTitlesAndItemsButNotTabNumbersHelpOrToolkitItems) {
  auto bar = build_browser_menu("ne", tagged);
  ASSERT_TRUE(bar.ok());
  std::vector<std::string> untranslated;
  for (const MenuItem& sub : *bar) {
    // Submenu titles have no exceptions; only items inside them may stay untranslated.
    EXPECT_TRUE(sub.text.starts_with("ne:")) << sub.text;
    for (const MenuItem& item : sub.children)
      if (item.kind == MenuItem::Kind::item && !item.text.starts_with("ne:"))
        untranslated.push_back(item.text);
  }
  // Listed in menu order, Edit first and Help last. A new item that bypasses the translator shows
  // up here, and so does a listed one that starts being translated.
  EXPECT_EQ(untranslated, (std::vector<std::string>{
                              "Undo", "Redo", "Cut", "Copy", "Paste", "Select All", "Minimize",
                              "Maximize", "Tab 1", "Tab 2", "Tab 3", "Tab 4", "Tab 5", "Tab 6",
                              "Tab 7", "Tab 8", "Last Tab", "Quillmark Help"}));
}

}  // namespace
}  // namespace qm::browser
