/*
 * Turns trees of menu items into a numbered model and checks what its lookups, edits and refusals
 * give back. Entries are named by string ids outside and by integer numbers inside, so an id must
 * be unique across the whole tree before it can be numbered. Text, enabled and checked edits keep
 * the structure and its revision; replacing a submenu's children issues new numbers and raises the
 * revision. The last test drives a fake tray with the same sample menu, where a click has to pass
 * the same rules before its id reaches the handler.
 */
#include "platform/numbered_menu.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/fake/fake_tray.h"

namespace qm::platform {
namespace {

using Item = MenuItem;

// The tests below rely on this order and these states: seven top-level entries, the check item at
// index 3, the update entry at index 4, and both the submenu and the update entry disabled at the
// start.
std::vector<Item> sample_menu() {
  return {Item::item("open", "Open"),
          Item::separator(),
          Item::submenu("win:tray", "Open windows", {}).disabled(),
          Item::check("autostart", "Start at login", true),
          Item::item("install_update", "Restart to update").disabled(),
          Item::separator(),
          Item::item("quit", "Quit")};
}

TEST(NumberedMenu, RefusesMenusThatCannotBeAddressed) {
  struct Case {
    std::vector<Item> items;
    const char* fault;
  };
  // The children are pushed on by hand because these two factories take none; that is how a
  // separator or a plain item comes to have children.
  Item sep_with_child = Item::separator();
  sep_with_child.children.push_back(Item::item("x", "X"));
  Item item_with_child = Item::item("p", "P");
  item_with_child.children.push_back(Item::item("x", "X"));
  const Case cases[] = {
      {{Item::item("", "Nameless")}, "the entry \"Nameless\" has no id"},
      {{Item::item("a", "A"), Item::check("a", "A again", false)}, "the id \"a\" is used twice"},
      {{Item::submenu("s", "S", {Item::item("a", "A")}), Item::item("a", "A")},
       "the id \"a\" is used twice"},
      {{sep_with_child}, "a separator has children"},
      {{item_with_child}, "the entry \"p\" has children but is no submenu"},
  };
  // An id counts as used wherever it stands: the third case repeats "a" once inside a submenu and
  // once at the top level.
  for (const auto& c : cases) EXPECT_EQ(NumberedMenu::check_items(c.items).error(), c.fault);
  EXPECT_TRUE(NumberedMenu::check_items(sample_menu()).ok());
}

TEST(NumberedMenu, NumbersNodesAndKeepsChanges) {
  NumberedMenu model(sample_menu());
  // Number 0 is the root, an entry of no menu item, whose children are the top-level entries.
  auto root = model.node(0, -1);
  ASSERT_TRUE(root);
  ASSERT_EQ(root->children.size(), 7u);
  EXPECT_EQ(root->children[3].id, "autostart");
  EXPECT_TRUE(root->children[3].checked);
  EXPECT_EQ(model.number_of("autostart"), root->children[3].number);

  auto update = model.set_text("install_update", "Restart to update (2.0.0)");
  EXPECT_TRUE(update.known && update.changed);
  EXPECT_EQ(update.number, *model.number_of("install_update"));
  // Setting the text it already has is known but not a change, so a caller can tell when there is
  // nothing to announce.
  EXPECT_FALSE(model.set_text("install_update", "Restart to update (2.0.0)").changed);
  EXPECT_TRUE(model.set_enabled("install_update", true).changed);
  EXPECT_FALSE(model.set_text("nothing", "x").known);
  EXPECT_FALSE(model.set_checked("open", true).known) << "only check items carry a mark";
  EXPECT_TRUE(model.set_checked("autostart", false).changed);

  auto items = model.items();
  // The expected entry is built without disabled(), since set_enabled turned it on above.
  EXPECT_EQ(items[4], Item::item("install_update", "Restart to update (2.0.0)"));
  EXPECT_EQ(items[3], Item::check("autostart", "Start at login", false));
  // The revision starts at 1, and the text, enabled and checked edits above leave it there.
  EXPECT_EQ(model.revision(), 1u) << "no shape change yet";
}

// Window menus and the tray share one model: every field survives the numbered form.
TEST(NumberedMenu, GivesBackTheMenuItWasBuiltFrom) {
  Menu menu = sample_menu();
  menu.push_back(Item::submenu("view", "View",
                               {Item::item("reload", "Reload", "CmdOrCtrl+R"),
                                Item::check("bar", "Bookmarks Bar", true, "Ctrl+B").disabled()}));
  EXPECT_EQ(NumberedMenu(menu).items(), menu);
}

TEST(NumberedMenu, ReplacingChildrenRenumbersAndChecksIds) {
  NumberedMenu model(sample_menu());
  std::int32_t sub = 0;
  ASSERT_TRUE(model
                  .replace_children("win:tray",
                                    {Item::item("win:doc-1", "Document: A"),
                                     Item::item("win:browser-2", "Browser: B")},
                                    &sub)
                  .ok());
  // The out parameter receives the number of the submenu itself. That number outlives the
  // replacement of its children, so the lookups through sub further down still work.
  EXPECT_EQ(sub, *model.number_of("win:tray"));
  EXPECT_EQ(model.revision(), 2u);
  std::int32_t first = *model.number_of("win:doc-1");

  // The same ids again, in a new order: allowed, with new numbers; the old ones are gone.
  ASSERT_TRUE(model
                  .replace_children("win:tray", {Item::item("win:browser-2", "Browser: B"),
                                                 Item::item("win:doc-1", "Document: A")})
                  .ok());
  EXPECT_FALSE(model.node(first, 0));
  EXPECT_NE(*model.number_of("win:doc-1"), first);
  auto node = model.node(sub, 1);
  ASSERT_EQ(node->children.size(), 2u);
  EXPECT_EQ(node->children[0].id, "win:browser-2");

  // Only the ids of the children being replaced become free. One used elsewhere in the menu, or by
  // the submenu itself, still collides.
  EXPECT_EQ(model.replace_children("win:tray", {Item::item("quit", "Quit")}).error(),
            "the id \"quit\" is used twice");
  EXPECT_EQ(model.replace_children("win:tray", {Item::item("win:tray", "Me")}).error(),
            "the id \"win:tray\" is used twice");
  EXPECT_EQ(model.replace_children("open", {}).error(), "the entry \"open\" is no submenu");
  EXPECT_EQ(model.replace_children("gone", {}).error(), "no entry has the id \"gone\"");
  EXPECT_EQ(model.node(sub, 1)->children.size(), 2u) << "a refused replace changes nothing";

  // An emptied submenu stays in the model under its number but reports no children, and the ids of
  // its former children are unknown again.
  ASSERT_TRUE(model.replace_children("win:tray", {}).ok());
  EXPECT_FALSE(model.node(sub, 0)->has_children);
  EXPECT_FALSE(model.number_of("win:doc-1"));
}

TEST(NumberedMenu, OnlyEnabledItemsCanBeActivated) {
  NumberedMenu model(sample_menu());
  auto root = model.node(0, 1);
  std::vector<std::string> activatable;
  for (const auto& child : root->children) {
    // Of the seven entries the two separators, the disabled submenu and the disabled update entry
    // give no id, which leaves three.
    if (auto id = model.activatable_id(child.number)) activatable.push_back(*id);
  }
  EXPECT_EQ(activatable, (std::vector<std::string>{"open", "autostart", "quit"}));
  // Neither the root nor a number that was never issued stands for an entry to activate.
  EXPECT_FALSE(model.activatable_id(0));
  EXPECT_FALSE(model.activatable_id(9999));
}

// Each thread has a text entry of its own, so the final texts are predictable, while all of them
// compete for the children of one submenu.
TEST(NumberedMenu, ChangesFromManyThreadsAllLand) {
  std::vector<Item> items;
  for (int i = 0; i < 8; ++i) items.push_back(Item::item("i" + std::to_string(i), ""));
  items.push_back(Item::submenu("sub", "Sub", {}));
  NumberedMenu model(items);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // The bound is inclusive: 201 rounds, the last of which writes "200".
      for (int n = 0; n <= 200; ++n) {
        model.set_text("i" + std::to_string(t), std::to_string(n));
        (void)model.replace_children("sub", {Item::item("c" + std::to_string(t), "x")});
        model.node(0, -1);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(model.items()[t].text, "200");
  // Each replacement adds one and text edits add none: 1 + 8 * 201 = 1609. A lost update would
  // leave the number lower.
  EXPECT_EQ(model.revision(), 1u + 8 * 201);
  // Whichever thread came last, its single child has replaced the others and was not added to
  // them.
  EXPECT_EQ(model.node(*model.number_of("sub"), 1)->children.size(), 1u);
}

TEST(FakeTray, DeliversOnlyWhatAHostWould) {
  fake::FakeTrayFactory factory;
  std::vector<std::string> events;
  TrayOptions options{"main", "Quillmark", "Quillmark", {}, {}, sample_menu()};
  auto built = factory.create_tray(
      options, {[&](const std::string& id) { events.push_back(id); }, nullptr, nullptr});
  ASSERT_TRUE(built.tray) << built.error;
  auto* tray = factory.last();
  EXPECT_TRUE(tray->click("open"));
  EXPECT_FALSE(tray->click("install_update"));
  EXPECT_FALSE(tray->click("win:tray"));
  EXPECT_FALSE(tray->click("unknown"));
  // The change goes to the live tray, so the entry refused a moment ago is delivered on the next
  // click.
  tray->set_item_enabled("install_update", true);
  EXPECT_TRUE(tray->click("install_update"));
  EXPECT_EQ(events, (std::vector<std::string>{"open", "install_update"}));

  // The tray factory refuses a duplicate id with the same words as the model's own check, and
  // gives no tray.
  options.menu.push_back(Item::item("open", "Again"));
  auto refused = factory.create_tray(options, {});
  EXPECT_FALSE(refused.tray);
  EXPECT_EQ(refused.error, "the id \"open\" is used twice");
}

}  // namespace
}  // namespace qm::platform
