/*
 * Checks the document menus from both ends: what they show and what their ids do. Menus are
 * flattened into text lines and compared with expected lists, while a recording target notes the
 * act each id leads to. The last test joins the two by running the enabled items of the real bar
 * through the command function and looking up the resulting action names in the action table.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "docs/commands/doc_action_table.h"
#include "docs/menu/doc_menu_command.h"
#include "docs/menu/doc_menu_table.h"
#include "docs/print/print_jobs.h"
#include "docs/state/doc_title.h"

namespace qm::docs {
namespace {

using platform::MenuItem;

// One line per entry: indent by depth, then text, id and keys; "-" for a separator.
void flatten(const platform::Menu& menu, int depth, std::vector<std::string>& out) {
  for (const MenuItem& m : menu) {
    // Two spaces for each level, so an item inside File > New is indented by four.
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    if (m.kind == MenuItem::Kind::separator) {
      out.push_back(line + "-");
      continue;
    }
    line += m.text;
    // A submenu line shows its text without an id, as "  Open Recent" in the golden table.
    if (m.kind != MenuItem::Kind::submenu) line += " | " + m.id;
    if (!m.accelerator.empty()) line += " | " + m.accelerator;
    if (m.kind == MenuItem::Kind::check) line += m.checked ? " [x]" : " [ ]";
    if (!m.enabled) line += " (disabled)";
    out.push_back(line);
    // Children follow directly after their parent, so the lines read like the opened menu from top
    // to bottom.
    flatten(m.children, depth + 1, out);
  }
}

std::vector<std::string> lines(const platform::Menu& menu) {
  std::vector<std::string> out;
  flatten(menu, 0, out);
  return out;
}

TEST(DocMenu, TheBarAgainstItsGoldenTable) {
  const std::vector<std::string> golden = {
      "File",
      "  New | doc:new_same | CmdOrCtrl+N",
      "  New",
      "    Document | doc:new_docx",
      "    Spreadsheet | doc:new_xlsx",
      "    Presentation | doc:new_pptx",
      "  Open\u2026 | doc:open | CmdOrCtrl+O",
      "  Open Recent",
      "    No Recent Documents | doc:recent_none (disabled)",
      "  -",
      "  Save | doc:save | CmdOrCtrl+S",
      "  Save As\u2026 | doc:save_as | CmdOrCtrl+Shift+S",
      "  Export as PDF\u2026 | doc:export_pdf",
      "  -",
      "  Print\u2026 | doc:print | CmdOrCtrl+P",
      "  -",
      "  Quillmark Assistant | doc:assistant | CmdOrCtrl+Shift+K",
      "  Offline Editing Pack\u2026 | doc:engine_pack",
      "  -",
      "  Close | doc:close | CmdOrCtrl+W",
      "  Exit Quillmark | quit",
      "Edit",
      "  Undo | doc:uno:Undo",
      "  Redo | doc:uno:Redo",
      "  -",
      "  Cut | doc:uno:Cut",
      "  Copy | doc:uno:Copy",
      "  Paste | doc:uno:Paste",
      "  Select All | doc:uno:SelectAll",
      "  -",
      "  Find and Replace\u2026 | doc:uno:SearchDialog",
      "View",
      "  Full Screen | doc:fullscreen | F11",
      "Window",
      "  Open Documents in Tabs | doc:prefer_tabs [x]",
      "  -",
      "  Quillmark | open",
      "Help",
      "  Quillmark Help | help",
  };
  // The flag is the tabs setting, shown as "[x]", and the two empty lists give the disabled "No
  // Recent Documents" entry.
  const platform::Menu bar = doc_menu_bar(true, open_recent_items({}, {}));
  EXPECT_EQ(lines(bar), golden);
  // Every item with keys fires once per press; the browser's menus keep repeating.
  const MenuItem& save = bar[0].children[5];
  // Index 5 counts the separator: the New item, the New submenu, Open, Open Recent, separator,
  // Save. The test stops here if an entry is added in front, before it can check the wrong item.
  ASSERT_EQ(save.id, "doc:save");
  EXPECT_TRUE(save.once_per_press);
  EXPECT_FALSE(MenuItem::item("x", "X", "Ctrl+S").once_per_press);
}

TEST(DocMenu, OpenRecentListsTheGreatestOfflineCopiesFirstThenTheFiles) {
  std::vector<offline::CloudCopy> copies;
  // Ten copies whose ids and names rise together, from C0 ending in 0 to C9 ending in 9, given in
  // the opposite order to the one expected.
  for (int i = 0; i < 10; ++i)
    copies.push_back({std::string(31, 'a') + char('0' + i), "C" + std::to_string(i)});
  const platform::Menu items =
      open_recent_items({"/home/ann/Reports/q3.docx", "/notes.odt"}, copies);
  std::vector<std::string> want;
  // From 9 down to 2 makes eight entries: the list is cut at eight, and C1 and C0 drop out.
  for (int i = 9; i >= 2; --i) {
    want.push_back("C" + std::to_string(i) + " \u2014 Quillmark (offline copy) | doc:cloud:" +
                   std::string(31, 'a') + char('0' + i));
  }
  // The number in "doc:recent:0" is the position in the file list, not the row in the menu.
  // "/notes.odt" lies in the root, so there is no folder name to add.
  want.insert(want.end(), {"-", "q3.docx \u2014 Reports | doc:recent:0", "notes.odt | doc:recent:1",
                           "-", "Clear Menu | doc:recent_clear"});
  EXPECT_EQ(lines(items), want);
  // With a copy but no files, the disabled entry takes the place of the files and "Clear Menu" is
  // left out.
  EXPECT_EQ(lines(open_recent_items({}, {copies[0]})),
            (std::vector<std::string>{
                "C0 \u2014 Quillmark (offline copy) | doc:cloud:" + copies[0].file_id, "-",
                "No Recent Documents | doc:recent_none (disabled)"}));
}

TEST(DocMenu, NamesWithControlAndDirectionMarksShowThemWrittenOut) {
  struct Case {
    std::string name, shown;
  };
  const Case cases[] = {
      {"two\nlines.docx", "two\\x0Alines.docx"},
      {"bell\aesc\x1b.docx", "bell\\x07esc\\x1B.docx"},
      {"cod\u202Excod.docx", "cod\\u202Excod.docx"},
      {"isolate\u2067x\u2069.docx", "isolate\\u2067x\\u2069.docx"},
      {"Pl\u00e4ne \u0928\u0947\u092a\u093e\u0932.docx",
       "Pl\u00e4ne \u0928\u0947\u092a\u093e\u0932.docx"},
  };
  for (const Case& c : cases) {
    OpenDoc doc;
    doc.name = c.name;
    doc.source = DocSource::new_document();
    EXPECT_EQ(doc_window_title(doc), c.shown + " \u2014 Quillmark Docs") << c.name;
    // The folder carries a line break too, because its name is shown next to the file's.
    const platform::Menu items =
        open_recent_items({"/home/ann/Re\nports/" + c.name}, {{std::string(32, 'b'), c.name}});
    EXPECT_EQ(lines(items)[0],
              c.shown + " \u2014 Quillmark (offline copy) | doc:cloud:" + std::string(32, 'b'));
    EXPECT_EQ(lines(items)[2], c.shown + " \u2014 Re\\x0Aports | doc:recent:0");
    EXPECT_EQ(print_window_title(c.name), "Print \u2014 " + c.shown);
  }
}

// Records what the menu asks for.
struct Target final : DocMenuTarget {
  std::optional<std::string> focused_document() override { return focused; }
  std::optional<std::string> ext_of(const std::string& label) override {
    // Just "doc-1" counts as open. Another label gets no extension, like a document closed while
    // the menu still names it as focused.
    if (label == "doc-1") return ext;
    return std::nullopt;
  }
  void open_file_dialog(const std::optional<std::string>& parent) override {
    done.push_back("dialog " + parent.value_or("-"));
  }
  void new_document(const std::string& e) override { done.push_back("new " + e); }
  void page_command(const std::string& label, const std::string& json) override {
    done.push_back(label + " " + json);
  }
  void toggle_fullscreen() override { done.push_back("fullscreen"); }
  void open_pack_window() override { done.push_back("pack"); }
  void toggle_prefer_tabs() override { done.push_back("tabs"); }
  void clear_recent() override { done.push_back("clear"); }
  bool open_offline_copy(const std::string& id) override {
    done.push_back("copy " + id);
    // "x" is the one id with a copy; false for the others leads to the message about the missing
    // copy.
    return id == "x";
  }
  void open_recent(std::size_t index) override {
    // With `recent` at 3, indexes 0 to 2 are noted and 99 leaves no trace.
    if (index < recent) done.push_back("recent " + std::to_string(index));
  }
  void show_message(const std::string& title, const std::string& text) override {
    done.push_back(title + ": " + text);
  }
  void doc_action(const std::string& label, std::string_view action) override {
    done.push_back(label + " action " + std::string(action));
  }
  std::optional<std::string> focused;
  std::string ext;
  std::size_t recent = 3;
  std::vector<std::string> done;
};

TEST(DocMenu, EachIdReachesItsAction) {
  struct Case {
    const char* id;
    std::optional<std::string> focused;
    std::string ext;
    std::vector<std::string> done;
    // False for ids without the "doc:" prefix, which are left to the caller. "doc:close" without a
    // focused document still counts as handled, though nothing happens.
    bool handled = true;
  };
  // New of the same kind uses the family's main format: an ods gives xlsx, while a pdf or no open
  // document gives docx. In the recent ids "+1" is read as 1, and a number far too long opens
  // nothing.
  const Case cases[] = {
      {"doc:new_same", "doc-1", "pptx", {"new pptx"}},
      {"doc:new_same", "doc-1", "ods", {"new xlsx"}},
      {"doc:new_same", "doc-1", "pdf", {"new docx"}},
      {"doc:new_same", std::nullopt, "pptx", {"new docx"}},
      {"doc:new_same", "doc-2", "pptx", {"new docx"}},  // focused, but no longer open
      {"doc:new_xlsx", std::nullopt, "", {"new xlsx"}},
      {"doc:open", "doc-1", "", {"dialog doc-1"}},
      {"doc:uno:Undo", "doc-1", "", {R"(doc-1 {"op":"uno","command":".uno:Undo"})"}},
      {"doc:uno:Undo", std::nullopt, "", {}},
      {"doc:assistant", "doc-1", "", {R"(doc-1 {"op":"assistant"})"}},
      {"doc:recent:99", std::nullopt, "", {}},
      {"doc:recent:+1", std::nullopt, "", {"recent 1"}},
      {"doc:recent:2", std::nullopt, "", {"recent 2"}},
      {"doc:recent:99999999999999999999999", std::nullopt, "", {}},
      {"doc:recent:-1", "doc-1", "", {"doc-1 action recent:-1"}},  // no number: an action
      {"doc:recent:", "doc-1", "", {"doc-1 action recent:"}},
      {"doc:cloud:x", std::nullopt, "", {"copy x"}},
      {"doc:cloud:y",
       std::nullopt,
       "",
       {"copy y",
        "Can't open the offline copy: This document has no offline copy on this computer."}},
      {"doc:recent_clear", std::nullopt, "", {"clear"}},
      {"doc:prefer_tabs", std::nullopt, "", {"tabs"}},
      {"doc:engine_pack", std::nullopt, "", {"pack"}},
      {"doc:fullscreen", std::nullopt, "", {"fullscreen"}},
      {"doc:save", "doc-1", "", {"doc-1 action save"}},
      {"doc:close", std::nullopt, "", {}},
      {"quit", "doc-1", "", {}, false},
      {"open", "doc-1", "", {}, false},
      {"help", "doc-1", "", {}, false},
  };
  for (const Case& c : cases) {
    // A new target for each row, so nothing recorded by one id can show up under the next.
    Target t;
    t.focused = c.focused;
    t.ext = c.ext;
    EXPECT_EQ(doc_menu_command(c.id, t), c.handled) << c.id;
    EXPECT_EQ(t.done, c.done) << c.id;
  }
}

}  // namespace
}  // namespace qm::docs

namespace qm::docs {
namespace {

// The items of the menu bar, submenus opened.
void leaf_ids(const platform::Menu& menu, std::vector<std::string>& out) {
  for (const platform::MenuItem& item : menu) {
    // Separators and disabled entries are left out, as they have nothing to run.
    if (item.kind == MenuItem::Kind::submenu) {
      leaf_ids(item.children, out);
    } else if (item.kind != MenuItem::Kind::separator && item.enabled) {
      out.push_back(item.id);
    }
  }
}

// A "doc:" item that is no menu id of its own reaches the document actions by name: a name no row
// has would do nothing.
TEST(DocMenu, EveryItemOfTheBarRunsSomething) {
  std::vector<std::string> ids;
  // With one recent file, Open Recent offers enabled entries in place of the disabled placeholder,
  // so they are tested as well.
  leaf_ids(doc_menu_bar(false, open_recent_items({"/d/a.docx"}, {})), ids);
  // Without this, a bar that came back empty would pass, since the loop would have nothing to
  // check.
  ASSERT_GT(ids.size(), 20u);
  for (const std::string& id : ids) {
    if (!id.starts_with(kMenuPrefix)) continue;
    Target t;
    // Page commands and document actions need a focused document; without one they would record
    // nothing and fail the count below.
    t.focused = "doc-1";
    ASSERT_TRUE(doc_menu_command(id, t)) << id;
    ASSERT_EQ(t.done.size(), 1u) << id;
    const std::string prefix = "doc-1 action ";
    if (t.done[0].starts_with(prefix)) {
      // Target records whatever name it is given, so a misspelt action shows up only here, where
      // the table has no row for it.
      EXPECT_NE(find_doc_action(t.done[0].substr(prefix.size())), nullptr) << id;
    }
  }
}

}  // namespace
}  // namespace qm::docs
