/*
 * Drives the tray menu from its construction to the effects of a click. Tests set up the fixture's
 * fakes, call build_tray, then send a click through the tray or an id straight to on_menu_event,
 * and compare what was recorded: windows, page addresses, browser commands, document calls,
 * actions and notices. The expected entries are rebuilt from the golden menu, so entries added or
 * moved there also shift the fixed indexes used below. A tray must be built before tray() is
 * clicked, and work posted to the UI loop shows up after run_pending.
 */
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <string>
#include <string_view>
#include <thread>

#include "config/origin.h"
#include "main_destination.h"
#include "shell/tray/app_tray.h"
#include "shell/tray/menu_events.h"
#include "shell/updates/updater.h"
#include "support/golden_tray_menu.h"
#include "tray_fixture.h"

namespace qm::shell {
namespace {

using platform::TrayIconEvent;
using Item = platform::MenuItem;
using test::TrayFixture;

// The tray menu as a person sees it, top to bottom (tests/data/tray_menu.txt), with the marks
// the host shows read back into entries and the three check boxes set as asked.
std::vector<Item> expected_menu(bool autostart, bool compose, bool expense) {
  // Looked up with at(), which throws for an unknown key, so a new check box in the golden menu
  // fails here until it is given a state.
  const std::map<std::string, bool> checked = {
      {"autostart", autostart}, {"shortcut", compose}, {"expense_shortcut", expense}};
  std::vector<Item> out;
  for (const auto& entry : qm::testing::golden_tray_menu()) {
    const std::string& id = entry.id;
    std::string text = entry.shown;
    if (id.empty()) {
      out.push_back(Item::separator());
      continue;
    }
    // Cuts the mark off the end of text and tells whether it was there. As each call shortens
    // text, the calls must run from the outermost mark inwards: "A [disabled] >" loses " >", then
    // " [disabled]", and leaves "A". Tried in the other order, " [disabled]" would not be at the
    // end and would stay in the text.
    auto take = [&text](std::string_view mark) {
      if (!text.ends_with(mark)) return false;
      text.resize(text.size() - mark.size());
      return true;
    };
    const bool submenu = take(" >");
    // Either mark only says that the entry is a check box. Its state comes from the arguments, so
    // one golden menu serves both states.
    const bool check = take(" [x]") || take(" [ ]");
    const bool enabled = !take(" [disabled]");
    // The submenu is expected without children, as no window is open when these trays are built.
    Item item = submenu ? Item::submenu(id, text, {})
                : check ? Item::check(id, text, checked.at(id))
                        : Item::item(id, text);
    out.push_back(enabled ? item : item.disabled());
  }
  return out;
}

class TrayMenu : public TrayFixture {};

TEST_F(TrayMenu, BuildsTheMenuWithTheStartStates) {
  struct Case {
    bool autostart;
    Settings settings;
  } cases[] = {
      {false, Settings{}},  // first start: compose off, expense on
      {true, Settings{true, false, true}},
  };
  for (const auto& c : cases) {
    // Set before build_tray, because the start state of the check box comes from the autostart
    // service and not from Settings.
    f.autostart.enabled = c.autostart;
    ASSERT_TRUE(build_tray(app, c.settings).ok());
    auto& t = tray();
    EXPECT_EQ(t.menu(), expected_menu(c.autostart, c.settings.quick_compose_shortcut,
                                      c.settings.quick_expense_shortcut));
    std::size_t entries = 0;
    // Adds one for each entry that is not a separator, so the 21 is smaller than the menu's size.
    // The indexes used further down do count separators.
    for (const auto& item : t.menu()) entries += item.kind != Item::Kind::separator;
    EXPECT_EQ(entries, 21u);
    EXPECT_EQ(t.options().id, "main");
    EXPECT_EQ(t.tooltip(), "Quillmark");
    EXPECT_EQ(t.icon().png, *context.default_window_icon);
    // The pointer is read under the lock that guards it. The guard ends with the loop body, so the
    // next build_tray runs without the test holding it.
    std::lock_guard lock(shared.tray_lock);
    EXPECT_EQ(shared.tray.get(), &t) << "the newest tray replaces the earlier one";
  }
}

TEST_F(TrayMenu, WithoutAnIconThereIsNoTray) {
  context.default_window_icon.reset();
  EXPECT_EQ(build_tray(app, Settings{}).error(), "the application has no icon");
  // A missing icon has to be found before a tray is created: the count stays at 0 and the shared
  // state stays empty, so nothing is left to take down.
  EXPECT_EQ(f.trays.created(), 0);
  EXPECT_FALSE(shared.tray);
}

TEST_F(TrayMenu, OnlyACompletedLeftClickTogglesTheMainWindow) {
  auto& main = make_main();
  ASSERT_TRUE(build_tray(app, Settings{}).ok());
  // The rows share one window and run in order, each starting from the visibility the row before
  // left. The first click hides the window, three other events leave it hidden, the next left
  // click shows it, and the context menu then leaves it shown. Moving a row changes what the later
  // ones must expect.
  struct Case {
    TrayIconEvent::Kind kind;
    bool visible_after;
  } cases[] = {
      {TrayIconEvent::Kind::left_click, false},  // visible and focused: hides
      {TrayIconEvent::Kind::context_menu, false},
      {TrayIconEvent::Kind::middle_click, false},
      {TrayIconEvent::Kind::scroll, false},
      {TrayIconEvent::Kind::left_click, true},  // hidden: shows and focuses
      {TrayIconEvent::Kind::context_menu, true},
      {TrayIconEvent::Kind::left_click, false},
  };
  for (const auto& c : cases) {
    tray().fire_icon_event({c.kind});
    EXPECT_EQ(main.is_visible(), c.visible_after) << static_cast<int>(c.kind);
  }
  EXPECT_TRUE(notice_texts().empty());
}

TEST_F(TrayMenu, RoutesEachIdToItsOwner) {
  auto& main = make_main();
  ASSERT_TRUE(build_tray(app, Settings{}).ok());
  auto* view = windows.fake_view("main");
  const std::string origin = config::service_origin();
  // The lists left out of a row are empty and are compared too, so each row also states what must
  // not happen. "print" shows a chain: the documents are asked first, and as none has the focus
  // the print_focused action follows.
  struct Case {
    std::string id;
    bool in_tray;          // clicked in the tray, else sent as another menu would
    std::string main_url;  // where "main" is afterwards; empty: unchanged
    std::vector<std::string> browser, docs, actions;
  } cases[] = {
      {"home", true, origin + "/next/home"},
      {"today", true, origin + "/next/home#home-today"},
      {"chat", true, origin + "/next/chat"},
      {"mail", true, origin + "/next/mail"},
      {"workspace", true, origin + "/next/workspace"},
      {"notes", true, origin + "/next/notes"},
      {"compose", true, origin + "/next/notes?new=1"},
      {"office", false, origin + "/next/office"},
      {"settings", false, origin + "/next/settings"},
      {"br:open_browser", true, "", {"br:open_browser"}},
      {"br:new_private", true, "", {"br:new_private"}},
      {"doc:prefer_tabs", false, "", {}, {"doc:prefer_tabs"}},
      {"zorv_number", true, "", {}, {}, {"zorv"}},
      {"help", false, "", {}, {}, {"open " + origin + "/support"}},
      {"print", false, "", {}, {"print_focused_document"}, {"print_focused"}},
      {"quit", true, "", {}, {"request_quit"}},
      {"install_update", false, "", {}, {}, {"install_update"}},
      // A window that has gone: handled (focused nothing), never passed on.
      {"win:doc-9", false},
      {"win:br:open_browser", false},
      // Not the shell's ids: the letter case counts.
      {"Open", false},
      {"HOME", false},
      {"open ", false},
      {"", false},
      {"unknown", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Puts the page at a known address before each id. Without this, a row with an empty main_url
    // would be compared against the page the row before had opened.
    view->simulate_navigation(origin + "/start");
    view->evals.clear();
    browser.commands.clear();
    docs.calls.clear();
    // The action log is not cleared between rows, so its length marks where this row's part
    // begins. With three actions logged before and one after, only the element at index 3 is
    // compared.
    const auto before = actions().size();
    if (c.in_tray) {
      EXPECT_TRUE(tray().click(c.id));
    } else {
      on_menu_event(app, c.id);
    }
    EXPECT_EQ(testing::main_destination(*view),
              c.main_url.empty() ? origin + "/start" : c.main_url);
    EXPECT_EQ(browser.commands, c.browser);
    EXPECT_EQ(docs.calls, c.docs);
    auto now = actions();
    EXPECT_EQ(std::vector<std::string>(now.begin() + before, now.end()), c.actions);
  }
  EXPECT_TRUE(main.is_visible());
  EXPECT_TRUE(notice_texts().empty());
}

TEST_F(TrayMenu, OpenShowsMainAndReloadReloadsItsPage) {
  auto& main = make_main();
  ASSERT_TRUE(build_tray(app, Settings{}).ok());
  // Minimised and hidden together, so "open" has to undo both states and not just one of them.
  main.minimize();
  main.hide();
  EXPECT_TRUE(tray().click("open"));
  EXPECT_TRUE(main.is_visible());
  EXPECT_FALSE(main.is_minimized());
  EXPECT_TRUE(main.is_focused());
  EXPECT_TRUE(tray().click("reload"));
  EXPECT_EQ(windows.fake_view("main")->evals, std::vector<std::string>{"window.location.reload()"});
  // Without a main window both do nothing.
  main.destroy();
  // True here says that the entry could be clicked, not that a window was reached; a disabled
  // entry gives false.
  EXPECT_TRUE(tray().click("open"));
  EXPECT_TRUE(tray().click("reload"));
}

TEST_F(TrayMenu, PrintGoesToTheFocusedDocumentFirst) {
  // With a focused document the chain stops there: the print_focused action seen in the routing
  // table must not follow.
  docs.has_focused_document = true;
  on_menu_event(app, "print");
  EXPECT_EQ(docs.calls, std::vector<std::string>{"print_focused_document"});
  EXPECT_TRUE(actions().empty());
}

TEST_F(TrayMenu, CheckForUpdatesRunsOffTheUiThread) {
  ASSERT_TRUE(build_tray(app, Settings{}).ok());
  ShellLinks links;
  std::promise<bool> on_ui;
  // Called on whichever thread runs the check, and hands that fact back through the promise. A
  // second call would throw from set_value, so one click has to lead to one check.
  links.check_for_updates = [&](ShellApp&, bool manual) {
    EXPECT_TRUE(manual);
    on_ui.set_value(loop.is_ui_thread());
  };
  install_shell_links(shared, std::move(links));
  auto answer = on_ui.get_future();
  EXPECT_TRUE(tray().click("check_update"));
  // The 30 seconds are a ceiling, not a delay: the wait ends as soon as the check has reported.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_FALSE(answer.get());
}

TEST_F(TrayMenu, QuitWithNoDocumentOpenEndsTheProgramWithCodeZero) {
  // With the services, as in the routing table, a quit click is recorded as request_quit. Without
  // them it gets through to the loop, whose quit code can then be checked.
  install(/*with_services=*/false);
  ASSERT_TRUE(build_tray(app, Settings{}).ok());
  EXPECT_FALSE(loop.quit_code());
  EXPECT_TRUE(tray().click("quit"));
  EXPECT_EQ(loop.quit_code(), 0);
}

TEST_F(TrayMenu, WindowMenusReachTheSameHandler) {
  auto& main = make_main();
  install_menu_event_handler(app);
  auto& doc = make_window("doc-1", "Plan");
  // The ids are those of the tray, though no tray is built here: the handler goes by the id, not
  // by the menu it came from.
  doc.set_menu_bar({platform::MenuItem::item("open", "Open Quillmark"),
                    platform::MenuItem::item("br:open_browser", "Quillmark Browser")});
  main.hide();
  EXPECT_TRUE(doc.click_menu_item("open"));
  EXPECT_TRUE(main.is_visible());
  EXPECT_TRUE(doc.click_menu_item("br:open_browser"));
  EXPECT_EQ(browser.commands, std::vector<std::string>{"br:open_browser"});
}

TEST_F(TrayMenu, StartAtLoginShowsTheStateReadBack) {
  struct Case {
    bool enabled_before;
    std::optional<std::string> failure;
    bool enabled_after;
  } cases[] = {
      {false, std::nullopt, true},
      {true, std::nullopt, false},
      {false, "cannot write the autostart entry", false},
      {true, "cannot remove the autostart entry", true},
  };
  auto& main = make_main();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.enabled_before);
    f.autostart.enabled = c.enabled_before;
    f.autostart.fail_with = c.failure;
    // A new tray for each row, so the check box starts from the state just given to the service.
    ASSERT_TRUE(build_tray(app, Settings{}).ok());
    const auto notices_before = f.notifications.notices().size();
    // The mark shows the other state first, as a host that flips it would.
    tray().set_item_checked("autostart", !c.enabled_before);
    EXPECT_TRUE(tray().click("autostart"));
    loop.run_pending();  // notices reach the desktop from the UI loop
    EXPECT_EQ(f.autostart.enabled, c.enabled_after);
    // The mark must follow the service and not the click. In the third row the service is off, the
    // mark is turned on first and the change fails, so the mark has to go back to off. Index 17 is
    // the autostart entry, separators counted.
    EXPECT_EQ(tray().menu()[17].checked, c.enabled_after);
    auto notices = f.notifications.notices();
    // Notices pile up over the rows, so the count is taken relative to the one before: a failure
    // adds exactly one, a success none.
    ASSERT_EQ(notices.size(), notices_before + (c.failure ? 1 : 0));
    if (!c.failure) continue;
    EXPECT_EQ(notices.back().title, "Could not change start at login");
    EXPECT_EQ(notices.back().body, *c.failure);
    // A click on the notice shows the main window, from the UI loop.
    main.hide();
    EXPECT_TRUE(f.notifications.click(notices.back().id));
    loop.run_pending();
    EXPECT_TRUE(main.is_visible());
  }
}

TEST_F(TrayMenu, SettersChangeTheirItemsOnceTheTrayExists) {
  // Before the tray: nothing to change, and nothing breaks.
  mark_update_ready(app, "9.9.9");
  set_docs_sync_text(app, "Syncing\xE2\x80\xA6");
  set_autostart_checked(app, true);

  ASSERT_TRUE(build_tray(app, Settings{}).ok());
  // Also shows that the version passed before the tray existed was not kept: the entry still
  // starts disabled.
  EXPECT_FALSE(tray().click("install_update")) << "disabled until an update is ready";
  EXPECT_FALSE(tray().click("docs_sync"));

  // The setter is called from a second thread and the loop is not run afterwards, so the change
  // must be in the menu once the thread has been joined.
  std::thread update_task([&] { mark_update_ready(app, "2.4.0"); });
  update_task.join();
  set_docs_sync_text(app, "3 changes waiting to sync");
  set_autostart_checked(app, true);
  auto menu = tray().menu();
  EXPECT_EQ(menu[22], Item::item("install_update", "Restart to update (2.4.0)"));
  EXPECT_EQ(menu[23], Item::item("docs_sync", "Documents: 3 changes waiting to sync").disabled());
  EXPECT_TRUE(menu[17].checked);
  EXPECT_TRUE(tray().click("install_update"));
  // One action, from the click just made; the click on the disabled entry above recorded nothing.
  EXPECT_EQ(actions(), std::vector<std::string>{"install_update"});
}

}  // namespace
}  // namespace qm::shell
