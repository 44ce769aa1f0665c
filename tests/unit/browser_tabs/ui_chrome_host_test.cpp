// The chrome operations, the menu commands and the entry points at work on the browser's own
// windows and tabs (the fake platform), as the program wires them.
#include "browser/commands/ui_chrome_host.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "browser/commands/chrome_ops.h"
#include "browser/commands/entry_points.h"
#include "browser/desktop_browser_runtime.h"
#include "browser/menu/browser_menu.h"
#include "browser/menu/menu_shell_service.h"
#include "browser/model/labels.h"
#include "browser/omnibox/suggester.h"
#include "browser/program_outside.h"
#include "browser/state/browser_state.h"
#include "browser/tabs/tabs.h"
#include "browser/window_events.h"
#include "browser/windows/window_translations.h"
#include "browser_ui_fixture.h"

namespace qm::browser {
namespace {

using nlohmann::json;

// Puts the chrome host, the operations, the menu commands and the shell service on top of the base
// fixture's runtime. Tests come in by an operation, a menu click or an entry point, and the result
// is read from the browser's records and the fake windows.
class UiHost : public testing::RuntimeTest {
 protected:
  // Sends clicks on a fake window's menu through the shell service, so click_menu_item runs the
  // whole way down to the command. Members are built before this body runs, so shell already
  // exists when the handler is set.
  UiHost() {
    f.window_side.windows.set_menu_handler(
        [this](const std::string&, const std::string& id) { shell.browser_menu_command(app, id); });
  }

  Browser& browser() { return runtime.ui().browser; }
  platform::fake::Window* native(const std::string& window) {
    return f.window_side.windows.fake_window(window);
  }
  platform::fake::WebView* view(const std::string& label) {
    return f.window_side.windows.fake_view(label);
  }
  // The entry point returns no label, so the window is found through the last label in the list of
  // all tabs, which is taken to be the tab just opened.
  std::string open_window(const std::string& url) {
    entry.open_browser_main(std::nullopt, url);
    return *window_label_of_tab(all_tab_labels(browser()).back());
  }
  // Without a requested tab, active_tab answers with the one the window shows, or with nothing if
  // the window is gone.
  std::optional<std::string> active(const std::string& window) {
    return active_tab(browser(), window, std::nullopt);
  }
  // The window's tab strip (the active tab starred) with the active view's address and zoom,
  // and the window's full screen and minimised states.
  std::string strip(const std::string& window) {
    // Folds the state of a window into one line, so that a table row can compare all of it at
    // once. A window without a record gives "gone", which the tests use to tell that the record
    // was removed and not just the native window.
    std::string out = "[";
    std::vector<std::string> tabs;
    {
      // Only the labels are copied while the lock is held. The block ends before the calls below,
      // which go to the same browser state again.
      auto windows = browser().windows.lock();
      auto it = windows->find(window);
      if (it == windows->end()) return "gone";
      for (const Tab& t : it->second.tabs) tabs.push_back(t.id);
    }
    // The text is one character long, just the bracket, before the first tab, so that tab gets no
    // space in front.
    for (const std::string& t : tabs)
      out += (out.size() > 1 ? " " : "") + std::string(t == active(window) ? "*" : "") +
             *tab_url(browser(), t);
    out += "]";
    if (auto tab = active(window)) {
      platform::fake::WebView* v = view(*tab);
      // A stream writes a zoom of 1 as "1" and rounds to six digits, so 1 + 0.5 - 0.2 reads "1.3"
      // whatever the floating-point remainder. std::to_string would give "1.300000".
      std::ostringstream zoom;
      zoom << v->zoom();
      out += " view " + v->url() + " zoom " + zoom.str();
    }
    // Used without a check: a window that still has a record must still have its native window.
    platform::fake::Window* w = native(window);
    if (w->is_fullscreen()) out += " fullscreen";
    if (w->is_minimized()) out += " minimized";
    return out;
  }

  // Members are built in the order they stand here, so each is handed parts that already exist:
  // links needs docs, shell_actions and shields, ops needs host, links and suggester, and shell
  // needs menu. Moving one up would hand out a reference to something not yet built.
  docs::PlaceholderDocsRuntime docs;
  UnavailableBrowserShellActions shell_actions;
  shields::UnavailableShieldsService shields;
  ProgramOutside links{app, gate, runtime, docs, shell_actions, shields};
  NoSuggester suggester;
  // The host gets a function instead of the UI itself, and each call of that function asks the
  // runtime anew.
  UiChromeHost host{[this]() -> BrowserUi& { return runtime.ui(); }};
  ChromeOps ops{state, host, links, suggester, util::WorkerPool::global(), "1.0.0"};
  BrowserEntryPoints entry{state, host, links};
  BrowserMenuCommands menu{state, host, ops, links};
  MenuShellService shell{state, menu};
};

TEST_F(UiHost, OpsActOnTheWindowsTabsAndViews) {
  const std::string w = open_window("https://a.test/");
  struct Step {
    const char* op;
    const char* args;
    std::string strip;  // after the op
  };
  // The steps build on each other, so their order matters. Zoom stays with the view when it
  // navigates (1.3 on c.test), an empty argument object resets it to 1, and a reopened tab starts
  // at 1 in its old place. The second fullscreen undoes the first.
  const Step steps[] = {
      {"new_tab", R"({"url":"b.test/x"})",
       "[https://a.test/ *https://b.test/x] view https://b.test/x zoom 1"},
      {"zoom", R"({"delta":0.5})",
       "[https://a.test/ *https://b.test/x] view https://b.test/x zoom 1.5"},
      {"zoom", R"({"delta":-0.2})",
       "[https://a.test/ *https://b.test/x] view https://b.test/x zoom 1.3"},
      {"navigate", R"({"input":"c.test"})",
       "[https://a.test/ *https://c.test/] view https://c.test/ zoom 1.3"},
      {"zoom", "{}", "[https://a.test/ *https://c.test/] view https://c.test/ zoom 1"},
      {"activate_index", R"({"i":0})",
       "[*https://a.test/ https://c.test/] view https://a.test/ zoom 1"},
      {"close_tab", "null", "[*https://c.test/] view https://c.test/ zoom 1"},
      {"reopen", "null", "[*https://a.test/ https://c.test/] view https://a.test/ zoom 1"},
      {"fullscreen", "null",
       "[*https://a.test/ https://c.test/] view https://a.test/ zoom 1 fullscreen"},
      {"fullscreen", "null", "[*https://a.test/ https://c.test/] view https://a.test/ zoom 1"},
      {"minimize", "null",
       "[*https://a.test/ https://c.test/] view https://a.test/ zoom 1 minimized"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.op) + " " + s.args);
    // The arguments go in as JSON text here, while other tests pass ready json objects. Each of
    // these operations answers null, so the effect has to be read from the strip.
    EXPECT_EQ(ops.run(w, s.op, std::string(s.args)), core::Answer::null());
    EXPECT_EQ(strip(w), s.strip);
  }
  // Closing the last tabs closes the window, and its record goes with it.
  ops.run(w, "close_tab", json());
  ops.run(w, "close_tab", json());
  EXPECT_EQ(native(w), nullptr);
  EXPECT_EQ(strip(w), "gone");
}

TEST_F(UiHost, TabOpsReachTheTabsWebView) {
  const std::string w = open_window("https://a.test/");
  const std::string tab = *active(w);
  platform::fake::WebView* v = view(tab);
  // Opening the tab may already have focused its view, so focus_tab is measured against this
  // count.
  const int focused = v->focus_count;
  struct Case {
    const char* op;
    std::function<std::string()> seen;
    std::string want;
  };
  // Each row reads its value only after its operation has run, hence the functions. The order
  // counts: back goes to a.test before forward returns to b.test, and find sets the text that
  // find_clear then empties.
  const Case cases[] = {
      {"reload", [&] { return std::to_string(v->reloads); }, "1"},
      {"print", [&] { return std::to_string(v->interactive_prints); }, "1"},
      {"devtools", [&] { return std::to_string(v->devtools_open); }, "1"},
      {"back", [&] { return v->url(); }, "https://a.test/"},
      {"forward", [&] { return v->url(); }, "https://b.test/"},
      {"stop", [&] { return std::to_string(v->stops); }, "1"},
      {"find", [&] { return v->find_text; }, "kiwi"},
      {"find_clear", [&] { return v->find_text; }, ""},
      {"focus_tab", [&] { return std::to_string(v->focus_count - focused); }, "1"},
  };
  // Gives the view a second page, without which back and forward would have nowhere to go.
  v->navigate("https://b.test/");
  for (const Case& c : cases) {
    // One argument object serves all the operations: id names the tab, and only find has a use for
    // q.
    ops.run(w, c.op, json::object({{"id", tab}, {"q", "kiwi"}}));
    EXPECT_EQ(c.seen(), c.want) << c.op;
  }
  // Back, Stop and Find ran nothing in the page; the engine's count reaches the find bar.
  EXPECT_TRUE(v->evals.empty());
  // No id is given this time, so the operation falls on the window's active tab, which is the same
  // view.
  ops.run(w, "find", json::object({{"q", "pear"}, {"back", true}}));
  EXPECT_EQ(v->find_text, "pear");
  EXPECT_TRUE(v->find_backwards);
  ASSERT_TRUE(v->find_counted);
  // Plays the engine reporting three matches. The callback kept by the view has to pass the count
  // on to the chrome view, together with the text searched for, quoted as a script string.
  v->find_counted(3);
  EXPECT_EQ(view(*chrome_label(w))->evals.back(), "window.__B&&window.__B.findResult(3,\"pear\");");
  // A tab of another window is not this window's: nothing reaches it.
  ops.run(w, "new_window", json::object({{"url", "https://b.test/"}}));
  const std::string other = *window_label_of_tab(all_tab_labels(browser()).back());
  ASSERT_NE(other, w);
  ops.run(other, "reload", json::object({{"id", tab}}));
  // Still 1 from the reload in the table, although the other window named this tab by its correct
  // label.
  EXPECT_EQ(v->reloads, 1);
}

TEST_F(UiHost, WindowOpsLayTheChromeOutAndMoveOnlyFromAHeldPress) {
  const std::string w = open_window("https://a.test/");
  const std::string chrome = *chrome_label(w);
  ops.run(w, "layout", json::object({{"h", 500}}));
  // The chrome asked for 500 and gets 260, the most it may take. The tab's view has to start at
  // the same 260, or the two would overlap or leave a gap.
  EXPECT_EQ(view(chrome)->bounds().height, 260);
  EXPECT_EQ(view(*active(w))->bounds().y, 260);
  // A drag needs the button still held in the chrome view; a press in the tab does not count.
  ops.run(w, "drag", json());
  view(*active(w))->held_button = 1;
  ops.run(w, "drag", json());
  EXPECT_EQ(native(w)->move_drags, std::vector<std::string>{});
  // The press in the tab is still held at this point. What lets the third drag through is the
  // chrome's own press, and the window records the chrome's label as the source of the move.
  view(chrome)->held_button = 1;
  ops.run(w, "drag", json());
  EXPECT_EQ(native(w)->move_drags, std::vector<std::string>{chrome});
}

TEST_F(UiHost, MenuItemsOfTheWindowsMenuBarRunTheirCommands) {
  const std::string w = open_window("https://a.test/");
  platform::fake::Window* win = native(w);
  ASSERT_NE(win->menu_item("br:new_tab"), nullptr);
  struct Step {
    const char* id;
    std::string strip;
  };
  // Again each step starts where the last one ended. Menu tabs count from one, so tab1 is the
  // first in the strip, and prev_tab from there wraps round to the last. Minimising leaves full
  // screen on.
  const Step steps[] = {
      {"br:new_tab",
       "[https://a.test/ *qmapp://localhost/browser/newtab.html] view "
       "qmapp://localhost/browser/newtab.html zoom 1"},
      {"br:zoom_in",
       "[https://a.test/ *qmapp://localhost/browser/newtab.html] view "
       "qmapp://localhost/browser/newtab.html zoom 1.1"},
      {"br:zoom_reset",
       "[https://a.test/ *qmapp://localhost/browser/newtab.html] view "
       "qmapp://localhost/browser/newtab.html zoom 1"},
      {"br:tab1",
       "[*https://a.test/ qmapp://localhost/browser/newtab.html] view https://a.test/ "
       "zoom 1"},
      {"br:prev_tab",
       "[https://a.test/ *qmapp://localhost/browser/newtab.html] view "
       "qmapp://localhost/browser/newtab.html zoom 1"},
      {"br:close_tab", "[*https://a.test/] view https://a.test/ zoom 1"},
      {"br:fullscreen", "[*https://a.test/] view https://a.test/ zoom 1 fullscreen"},
      {"br:minimize", "[*https://a.test/] view https://a.test/ zoom 1 fullscreen minimized"},
  };
  for (const Step& s : steps) {
    EXPECT_TRUE(win->click_menu_item(s.id)) << s.id;
    EXPECT_EQ(strip(w), s.strip) << s.id;
  }
  EXPECT_FALSE(win->is_maximized());
  // The same item maximises and restores, so it is clicked twice and the state checked after each
  // click.
  win->click_menu_item("br:maximize");
  EXPECT_TRUE(win->is_maximized());
  win->click_menu_item("br:maximize");
  EXPECT_FALSE(win->is_maximized());
  win->click_menu_item("br:close_window");
  EXPECT_EQ(native(w), nullptr);
  EXPECT_EQ(strip(w), "gone");
}

TEST_F(UiHost, TheMenuBarIsInTheBrowserLanguageOfTheMomentTheWindowIsMade) {
  const std::string en = open_window("https://a.test/");
  // Changed while the first window is open. That window must keep its English menu bar, and only
  // the one made next picks up the new language.
  browser().settings.lock()->language = "ne";
  ops.run(en, "new_window", json());
  const std::string ne = *window_label_of_tab(all_tab_labels(browser()).back());
  ASSERT_NE(ne, en);
  EXPECT_EQ(native(en)->menu_bar.at(0).text, "File");
  EXPECT_EQ(native(ne)->menu_bar.at(0).text, translate_label("ne", "File"));
  // Without this the line above would also pass if translate_label had no entry and gave "File"
  // back.
  EXPECT_NE(native(ne)->menu_bar.at(0).text, "File");
}

TEST_F(UiHost, EditItemsRunInTheFocusedViewChromeOrTab) {
  const std::string w = open_window("https://a.test/");
  platform::fake::WebView* tab = view(*active(w));
  platform::fake::WebView* chrome = view(*chrome_label(w));
  using platform::EditingCommand;
  struct Case {
    platform::fake::WebView* focused;
    const char* id;
    EditingCommand command;
  };
  // The focus moves between the views from row to row, so a command sent to a fixed view, or to
  // the one focused first, would fail.
  const Case cases[] = {
      {tab, "br:copy", EditingCommand::copy},
      {tab, "br:select_all", EditingCommand::select_all},
      {chrome, "br:paste", EditingCommand::paste},
      {chrome, "br:undo", EditingCommand::undo},
      {tab, "br:cut", EditingCommand::cut},
      {tab, "br:redo", EditingCommand::redo},
  };
  for (const Case& c : cases) {
    c.focused->focus();
    platform::fake::WebView* other = c.focused == tab ? chrome : tab;
    // A copy from before the click, to show that the view without focus received nothing.
    const auto others = other->editing_commands;
    native(w)->click_menu_item(c.id);
    EXPECT_EQ(c.focused->editing_commands.back(), c.command) << c.id;
    EXPECT_EQ(other->editing_commands, others) << c.id;
  }
  // Six rows, six commands in both views together: no click ran its command twice.
  EXPECT_EQ(tab->editing_commands.size() + chrome->editing_commands.size(), 6u);
}

TEST_F(UiHost, OpsForAWindowThatIsGoneDoNothing) {
  const std::string w = open_window("https://a.test/");
  const std::string tab = *active(w);
  // Destroys the native window directly and not through an operation. The check below shows that
  // the browser's record goes away in this case too.
  native(w)->destroy();
  ASSERT_EQ(strip(w), "gone");
  const char* ops_run[] = {"new_tab", "reload",  "zoom",   "fullscreen", "drag", "minimize",
                           "layout",  "overlay", "reopen", "close_tab",  "back", "devtools"};
  for (const char* op : ops_run) {
    // The arguments name the tab that went with the window, and open is there for operations that
    // switch something on. Each one must answer null as it does on success.
    EXPECT_EQ(ops.run(w, op, json::object({{"id", tab}, {"open", true}})), core::Answer::null())
        << op;
  }
  // new_tab and reopen are among the operations, so this also shows that neither brings a window
  // or tab back for a label that is gone.
  EXPECT_TRUE(f.window_side.windows.windows().empty());
  EXPECT_TRUE(all_tab_labels(browser()).empty());
}

TEST_F(UiHost, ShellAndHandOverReachTheWindows) {
  entry.open_browser_main(true, "https://secret.test/");
  entry.open_browser_main(std::nullopt, "https://plain.test/");
  entry.open_browser_main(false, std::nullopt);  // shows the plain window
  auto windows = browser().windows.copy();
  // Three calls but two windows: the last one has no address and asks for a plain window, so it
  // shows the one already there.
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(shell.window_private("browser-1"), true);
  EXPECT_EQ(shell.window_private("browser-3"), false);
  // A label that is no browser window gives no value, which callers can tell apart from false for
  // a plain window.
  EXPECT_EQ(shell.window_private("main"), std::nullopt);
  // The tray's items reach the browser as the menu bars do.
  EXPECT_TRUE(shell.browser_menu_command(app, "br:new_private"));
  EXPECT_EQ(browser().windows.lock()->size(), 3u);
  // This id lacks the "br:" prefix that the browser's items carry. The false result tells the
  // caller that the command was not handled here.
  EXPECT_FALSE(shell.browser_menu_command(app, "open"));
}

TEST_F(UiHost, ImportedTabsGoToTheNewestPlainWindowInTheBackground) {
  const std::string first = open_window("https://a.test/");
  std::vector<std::string> urls;
  // More addresses than one import takes, so that the limit shows: u0 opens the window, u1 to u60
  // follow, and u61 to u99 are left out of it.
  for (int i = 0; i < 100; ++i) urls.push_back("https://u" + std::to_string(i) + ".test/");
  entry.import_done_main(urls);
  // The first opens a window of its own, which takes the next 60 behind its active first tab.
  std::vector<std::string> window_of_u0;
  // The import returns no label, so its window is found by the address of the first imported tab,
  // which must turn up exactly once.
  for (const std::string& t : all_tab_labels(browser()))
    if (*tab_url(browser(), t) == "https://u0.test/")
      window_of_u0.push_back(*window_label_of_tab(t));
  ASSERT_EQ(window_of_u0.size(), 1u);
  const std::string imported = window_of_u0[0];
  EXPECT_NE(imported, first);
  std::vector<std::string> tabs;
  for (const std::string& t : all_tab_labels(browser()))
    if (window_label_of_tab(t) == imported) tabs.push_back(*tab_url(browser(), t));
  // The labels come in strip order, so the index equals the number in the address: place 1 is u1
  // and place 60 is u60.
  ASSERT_EQ(tabs.size(), 1u + 60u);
  EXPECT_EQ(tabs[1], "https://u1.test/");
  EXPECT_EQ(tabs[60], "https://u60.test/");
  // The 60 later tabs were opened without being activated, so the first one is still shown.
  EXPECT_EQ(*tab_url(browser(), *active(imported)), "https://u0.test/");
}

}  // namespace
}  // namespace qm::browser
