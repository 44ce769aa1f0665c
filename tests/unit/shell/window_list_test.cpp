/*
 * Checks the list of open windows shown in the tray submenu and sent to the main page. Labels and
 * titles become entries through window_kind, window_entry and collect_window_list; from these come
 * the submenu texts, the JSON for the page and a signature by which refresh_window_list tells
 * whether anything changed. The refresh remembers the last signature, so the order in which a test
 * opens windows, builds the tray and advances the loop decides what is pushed. The later fixture
 * calls the same list through the page's commands, with the access table in front.
 */
#include "shell/tray/window_list.h"
#include "support/engine_stand_ins.h"

#include <gtest/gtest.h>

#include <future>

#include "app/command_wiring.h"
#include "browser/commands/browser_commands.h"
#include "core/commands/gate.h"
#include "core/commands/registry.h"
#include "docs/commands/docs_commands.h"
#include "engine/engine_commands.h"
#include "shell/commands/app_shell_commands.h"
#include "shell/tray/app_tray.h"
#include "shell/tray/menu_events.h"
#include "support/answer_sink.h"
#include "tray_fixture.h"

namespace qm::shell {
namespace {

using Item = platform::MenuItem;
using test::TrayFixture;

const std::string kDocs = " \u2014 Quillmark Docs";
const std::string kBrowser = " \u2014 Quillmark Browser";
const std::string kProduct = " \u2014 Quillmark";

class WindowList : public TrayFixture {
 protected:
  // Keeps the order of the list, so one comparison checks both which windows are in it and how
  // they are sorted.
  std::vector<std::string> listed_ids() {
    std::vector<std::string> ids;
    for (const auto& e : collect_window_list(app)) ids.push_back(e.id);
    return ids;
  }
  // Returns a reference into menu_, which holds a copy of the menu. The next call replaces that
  // copy, so a reference must not be kept across calls. A missing submenu throws, which fails the
  // test.
  const Item& submenu() {
    menu_ = tray().menu();
    for (const auto& item : menu_)
      if (item.id == kWindowsSubmenuId) return item;
    throw std::runtime_error("no submenu");
  }
  // The scripts run in the main page, oldest first. The main window has to be made before this is
  // called.
  std::vector<std::string> pushes() { return windows.fake_view("main")->evals; }

  std::vector<Item> menu_;
};

TEST_F(WindowList, KindsComeFromTheLabelAndTheBrowser) {
  // browser-3 is left out on purpose: a browser window the browser does not know counts as
  // private, which keeps its title out of the list.
  browser.private_windows = {{"browser-1", false}, {"browser-2", true}};
  // The prefix is compared with its dash and its letter case, so "docprint-1", "doc" and "Doc-1"
  // have no kind.
  struct Case {
    const char* label;
    std::optional<std::string> kind;
  } cases[] = {
      {"browser-1", "browser"},     {"browser-2", "private"},
      {"browser-3", "private"},     {"doc-1", "doc"},
      {"doctabs-2", "doc"},         {"main", std::nullopt},
      {"quick", std::nullopt},      {"enginepack", std::nullopt},
      {"viewer-1", std::nullopt},   {"bpopup-1", std::nullopt},
      {"docprint-1", std::nullopt}, {"doctabbar-1", std::nullopt},
      {"bchrome-1", std::nullopt},  {"doc", std::nullopt},
      {"Doc-1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(window_kind(shared, c.label), c.kind) << c.label;
  // A browser that knows no windows: every browser window counts as private.
  install(/*with_services=*/false);
  EXPECT_EQ(window_kind(shared, "browser-1"), "private");
}

TEST_F(WindowList, SortNumbersComeFromTheLabelsEnd) {
  // The number is whatever follows the last dash, with one plus sign allowed, and all of it must
  // be digits. "doc--3" therefore gives 3, while "doc-1a" and "doc-++1" give 0. The largest 64-bit
  // value still fits; one more overflows and also counts as 0 instead of wrapping round.
  struct Case {
    const char* label;
    std::uint64_t n;
  } cases[] = {
      {"doc-12", 12},
      {"doctabs-007", 7},
      {"doc-+5", 5},
      {"doc-x", 0},
      {"doc-", 0},
      {"doc-+", 0},
      {"doc-++1", 0},
      {"doc--3", 3},
      {"doc- 1", 0},
      {"doc-1a", 0},
      {"doc-18446744073709551615", 18446744073709551615u},
      {"doc-18446744073709551616", 0},  // too big
  };
  for (const auto& c : cases) EXPECT_EQ(window_sort_number(c.label), c.n) << c.label;
}

TEST_F(WindowList, TitlesLoseTheProductNameAndKeepEightyCharacters) {
  // A hundred characters of two bytes each. The limit counts characters, so 80 of them remain,
  // which is 160 bytes; a limit in bytes would keep just 40.
  std::string long_title;
  for (int i = 0; i < 100; ++i) long_title += "\u00E9";  // two bytes each
  struct Case {
    const char* kind;
    std::string raw;
    std::string listed;
  } cases[] = {
      {"doc", "Plan.docx" + kDocs, "Plan.docx"},
      {"browser", kBrowser, "Quillmark Browser"},
      {"browser", "News" + kBrowser + kBrowser, "News"},
      {"doc", "", "Document"},
      {"doc", " \t\u00A0\u3000", "Document"},
      {"browser", "  News\u2003", "News"},
      // The product suffixes come off in a fixed order, each as often as it repeats.
      {"doc", "A" + kProduct + kDocs, "A"},
      {"doc", "A" + kDocs + kProduct, "A" + kDocs},
      {"doc", "A" + kProduct + kProduct, "A"},
      {"browser", "Quillmark", "Quillmark"},
      {"private", "Secret page" + kBrowser, "Private window"},
      {"private", "", "Private window"},
      {"doc", long_title, long_title.substr(0, 160)},
      {"doc", "x\xFFy", "x\uFFFDy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(window_entry_title(c.kind, c.raw), c.listed) << c.kind << " " << c.raw;
  }
}

TEST_F(WindowList, OnlyShownOrMinimisedWindowsOfAKindAreListed) {
  browser.private_windows = {{"browser-1", false}};
  // main and viewer-1 are shown and still left out, because they have no kind; being visible is
  // not enough.
  struct Case {
    platform::WindowInfo info;
    bool listed;
  } cases[] = {
      {{"doc-1", "Plan", true, false, true}, true},
      {{"doc-1", "Plan", false, true, false}, true},  // minimised counts even when not shown
      {{"doc-1", "Plan", false, false, false}, false},
      {{"browser-1", "News", true, false, false}, true},
      {{"main", "Quillmark", true, false, true}, false},
      {{"viewer-1", "Page", true, false, false}, false},
  };
  for (const auto& c : cases) {
    auto entry = window_entry(shared, c.info);
    // ASSERT stops the test on a mismatch, so the entry is not read below when it is missing
    // against expectation.
    ASSERT_EQ(entry.has_value(), c.listed) << c.info.label;
    if (!entry) continue;
    EXPECT_EQ(entry->id, c.info.label);
    EXPECT_EQ(entry->minimized, c.info.minimized);
    EXPECT_EQ(entry->focused, c.info.focused);
  }
}

TEST_F(WindowList, DocumentsComeFirstThenByNumber) {
  // Both are named as not private. This order does not depend on it, but it keeps them of the
  // plain browser kind.
  browser.private_windows = {{"browser-1", false}, {"browser-3", false}};
  make_main();
  for (const char* label : {"browser-3", "doc-12", "doctabs-2", "browser-1", "viewer-1"}) {
    make_window(label, "t");
  }
  make_window("doc-5", "hidden", /*visible=*/false);
  // Sorted by number and not by text, so 2 comes before 12. doc-5 is hidden and viewer-1 has no
  // kind, so neither appears.
  EXPECT_EQ(listed_ids(),
            (std::vector<std::string>{"doctabs-2", "doc-12", "browser-1", "browser-3"}));
  make_window("doc-x", "t");
  make_window("doc-2", "t");  // the same key as doctabs-2: enumeration order holds
  // doc-x has no number and counts as 0, which puts it in front of the other documents. For the
  // tie at 2 the sort has to be stable, otherwise the submenu could change its order without a
  // change in the windows.
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"doc-x", "doctabs-2", "doc-2", "doc-12",
                                                    "browser-1", "browser-3"}));
}

TEST_F(WindowList, JsonAndSignatures) {
  // The leading number serves for sorting and appears neither in the JSON nor in the signature.
  const WindowEntry plan{3, "doc-3", "doc", "Plan \"Q1\"", true, false};
  const WindowEntry news{1, "browser-1", "browser", "News", false, true};
  EXPECT_EQ(
      window_entry_json(plan),
      R"({"focused":false,"id":"doc-3","kind":"doc","minimized":true,"title":"Plan \"Q1\""})");
  EXPECT_EQ(window_list_json({}), R"({"count":0,"windows":[]})");
  EXPECT_EQ(window_list_json({plan, news}), R"({"count":2,"windows":[)" + window_entry_json(plan) +
                                                "," + window_entry_json(news) + "]}");
  // The title goes in without JSON escapes, since this text is just compared with the previous
  // one. The focus flag is part of it, so a mere change of focus counts as a change.
  EXPECT_EQ(window_entry_signature(plan), "doc-3|doc|Plan \"Q1\"|true|false");
  EXPECT_EQ(window_list_signature({plan, news}),
            "doc-3|doc|Plan \"Q1\"|true|false\nbrowser-1|browser|News|false|true");
  EXPECT_EQ(window_list_signature({}), "");
  struct Case {
    WindowEntry entry;
    const char* text;
  } cases[] = {
      {plan, "Document: Plan \"Q1\" (minimised)"},
      {news, "Browser: News"},
      {{2, "browser-2", "private", "Private window", true, false}, "Private window (minimised)"},
      {{2, "browser-2", "private", "Private window", false, false}, "Private window"},
  };
  // Private windows get no "kind: title" form, as their title is already the fixed text.
  for (const auto& c : cases) EXPECT_EQ(window_menu_text(c.entry), c.text);
}

TEST_F(WindowList, RefreshPushesOnlyChangesEveryTick) {
  browser.private_windows = {{"browser-1", false}, {"browser-2", true}};
  make_main();
  ASSERT_TRUE(build_tray(app, Settings{}).ok());
  start_window_list_thread(app);
  // The page's object is tested before set is called, so a page that has not defined it ignores
  // the push instead of raising an error.
  const std::string prefix = "window.__QUILLMARK_WINDOWS__&&window.__QUILLMARK_WINDOWS__.set(";

  // Nothing listed: the empty signature is what was pushed last, so nothing happens.
  loop.advance(2400);
  EXPECT_TRUE(pushes().empty());
  EXPECT_EQ(submenu(), Item::submenu("win:tray", "Open windows", {}).disabled());

  auto& doc = make_window("doc-3", "Plan" + kDocs);
  auto& news = make_window("browser-1", "News" + kBrowser);
  make_window("browser-2", "Bank");
  // Ticks come every 1200 ms. The 2400 ms above ended exactly on the second one, so after 1199 ms
  // more the third is still to come, and the last millisecond brings it.
  loop.advance(1199);
  EXPECT_TRUE(pushes().empty()) << "not before the tick";
  loop.advance(1);
  // The number in the title counts the children. Their ids are the window labels behind "win:",
  // which is how a click finds its window again.
  EXPECT_EQ(submenu(), Item::submenu("win:tray", "Open windows (3)",
                                     {Item::item("win:doc-3", "Document: Plan"),
                                      Item::item("win:browser-1", "Browser: News"),
                                      Item::item("win:browser-2", "Private window")}));
  ASSERT_EQ(pushes().size(), 1u);
  EXPECT_EQ(pushes()[0], prefix + window_list_snapshot(app) + ");");
  EXPECT_NE(pushes()[0].find(R"("id":"browser-2","kind":"private")"), std::string::npos);

  loop.advance(3600);
  EXPECT_EQ(pushes().size(), 1u) << "unchanged: neither the tray nor the page is touched";

  // The steps build on each other: the retitled window is still minimised from the step before, so
  // its text keeps the mark. Moving the focus changes no text in the submenu but must still cause
  // a push, because the page is told which window has the focus.
  struct Step {
    const char* name;
    std::function<void()> change;
    std::string news_item;
  } steps[] = {
      {"minimised", [&] { news.minimize(); }, "Browser: News (minimised)"},
      {"retitled", [&] { news.set_title("Sport" + kBrowser); }, "Browser: Sport (minimised)"},
      {"restored", [&] { news.unminimize(); }, "Browser: Sport"},
      {"focus moved", [&] { news.focus(); }, "Browser: Sport"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    const auto before = pushes().size();
    s.change();
    loop.advance(1200);
    // Exactly one more push for each change, whatever earlier steps have added to the log.
    EXPECT_EQ(pushes().size(), before + 1);
    EXPECT_EQ(submenu().children.at(1).text, s.news_item);
  }

  // The window focused from the tray is restored and brought up.
  news.minimize();
  loop.advance(1200);
  EXPECT_TRUE(tray().click("win:browser-1"));
  EXPECT_FALSE(news.is_minimized());
  EXPECT_TRUE(news.is_focused());

  // The last window going pushes an empty list once.
  doc.destroy();
  news.destroy();
  // Three windows close between two ticks, and the next tick reports them together in one push.
  windows.fake_window("browser-2")->destroy();
  const auto before = pushes().size();
  loop.advance(1200);
  ASSERT_EQ(pushes().size(), before + 1);
  // The raw string ends with the bracket and semicolon that close the call opened in prefix.
  EXPECT_EQ(pushes().back(), prefix + R"({"count":0,"windows":[]});)");
  EXPECT_EQ(submenu(), Item::submenu("win:tray", "Open windows", {}).disabled());
  loop.advance(2400);
  EXPECT_EQ(pushes().size(), before + 1);

  // A forced refresh pushes whatever the list is.
  refresh_window_list(app, /*force=*/true);
  EXPECT_EQ(pushes().size(), before + 2);
}

TEST_F(WindowList, RefreshWithoutTrayOrMainStillRemembersTheList) {
  make_window("doc-1", "Plan");
  // The list with doc-1 is stored as the last one seen, even though there was neither a tray nor a
  // page to show it.
  refresh_window_list(app, false);  // nothing to update; no failure
  make_main();
  ASSERT_TRUE(build_tray(app, Settings{}).ok());
  refresh_window_list(app, false);
  EXPECT_TRUE(pushes().empty()) << "the list did not change since the last refresh";
  EXPECT_TRUE(submenu().children.empty());
  // The unforced refresh above found the same signature and left the new tray empty. Forcing skips
  // that comparison, so a tray or page that arrives late can be filled.
  refresh_window_list(app, true);
  EXPECT_EQ(submenu().children.size(), 1u);
  EXPECT_EQ(pushes().size(), 1u);
}

TEST_F(WindowList, FocusOnlyListedWindowsThatExist) {
  auto& main = make_main();
  auto& doc = make_window("doc-1", "Plan");
  doc.minimize();
  // Hidden as well as minimised, so focusing has to show, restore and raise the window.
  doc.hide();
  auto& viewer = make_window("viewer-1", "Page");
  viewer.hide();
  main.focus();
  EXPECT_TRUE(focus_window(app, "doc-1"));
  EXPECT_TRUE(doc.is_visible());
  EXPECT_FALSE(doc.is_minimized());
  EXPECT_TRUE(doc.is_focused());
  // The window exists but has no kind, so it is refused before anything is done to it and stays
  // hidden.
  EXPECT_FALSE(focus_window(app, "viewer-1"));
  EXPECT_FALSE(viewer.is_visible());
  EXPECT_FALSE(focus_window(app, "main"));
  EXPECT_TRUE(doc.is_focused());
  EXPECT_FALSE(focus_window(app, "doc-2"));
  // The menu ids count as handled whatever came of them.
  EXPECT_TRUE(focus_window_menu(app, "win:doc-2"));
  EXPECT_TRUE(focus_window_menu(app, "win:"));
  EXPECT_FALSE(focus_window_menu(app, "doc-1"));
}

// Runs UI work and tasks at once.
class InlineExecutor : public core::Executor {
 public:
  void run_on_ui(std::function<void()> fn) override { fn(); }
  void spawn_task(std::function<void()> fn) override { fn(); }
  void spawn_blocking(std::function<void()> fn) override { fn(); }
};

// Adds a command registry to the window fixture. The shell commands are the ones under test; the
// other three groups are the Unavailable versions, needed because register_commands takes all
// four.
class WindowCommands : public WindowList {
 protected:
  // Sends a command the way a page would, through the access table and then the registry. The
  // executor runs its work at once, so the answer is expected by the time handle_page_call
  // returns. A command that does not answer in time is recorded as a failure and yields an error
  // answer, so the caller can still compare something.
  core::Answer call(const std::string& command, const std::string& args, const std::string& label,
                    const std::string& url) {
    std::optional<core::Answer> got;
    core::Invocation c;
    c.command = command;
    c.caller = {label, label, url};
    c.payload = args;
    c.resolver = testing::resolver_to([&got](core::Answer a) { got = std::move(a); });
    core::handle_page_call(context.access_table, dispatcher, std::move(c));
    EXPECT_TRUE(got) << command;
    return got.value_or(core::Answer::error("no answer"));
  }

  AppShellCommands shell_commands{app};
  browser::UnavailableBrowserCommands browser_commands;
  docs::UnavailableDocsCommands docs_commands;
  qm::testing::UnavailableEngineCommands engine_commands;
  InlineExecutor executor;
  // Must stay below the executor and the command objects: members are initialised in the order of
  // declaration, and this lambda already uses them. It runs for each test, so a failed
  // registration shows up in all tests of the fixture.
  core::CommandRegistry dispatcher = [this] {
    core::CommandRegistry r(executor);
    EXPECT_TRUE(app::register_commands(
        r, {shell_commands, browser_commands, docs_commands, engine_commands}));
    return r;
  }();
  const std::string service = "https://localhost/next/home";
};

TEST_F(WindowCommands, ListAndFocusFromTheMainPage) {
  auto& main = make_main();
  EXPECT_EQ(call("windows_list", "{}", "main", service),
            core::Answer::json(R"({"count":0,"windows":[]})"));
  auto& doc = make_window("doc-4", "Plan" + kDocs);
  doc.minimize();
  EXPECT_EQ(call("windows_list", "{}", "main", service),
            core::Answer::json(window_list_snapshot(app)));
  // The comparison above takes both sides from the same list code, so this also looks for the
  // actual values.
  EXPECT_NE(window_list_snapshot(app).find(R"("minimized":true,"title":"Plan")"),
            std::string::npos);

  // Focusing answers at once and happens on the UI loop.
  main.focus();
  EXPECT_EQ(call("windows_focus", R"({"id":"doc-4"})", "main", service), core::Answer::null());
  // Still minimised although the executor runs work at once: focusing waits in the app's own loop
  // until run_pending.
  EXPECT_TRUE(doc.is_minimized());
  loop.run_pending();
  EXPECT_FALSE(doc.is_minimized());
  EXPECT_TRUE(doc.is_focused());

  // "main" is not listed: null, and nothing happens.
  main.hide();
  EXPECT_EQ(call("windows_focus", R"({"id":"main"})", "main", service), core::Answer::null());
  // Run before the check, or focusing that was queued by mistake would go unseen.
  loop.run_pending();
  EXPECT_FALSE(main.is_visible());
}

TEST_F(WindowCommands, RefusalsComeFromTheTableFirst) {
  make_main();
  // Both the window and the page's address count: quick and doc-1 are refused with the service's
  // address, and main is refused with a foreign one. The last row passes the table and fails on
  // its arguments. Its empty text is a marker that the exact wording is not compared, just that
  // the error mentions "id".
  struct Case {
    std::string command, args, label, url;
    core::Answer answer;
  } cases[] = {
      {"windows_list", "{}", "quick", service,
       core::Answer::error("Command windows_list not allowed by ACL")},
      {"windows_focus", R"({"id":"doc-1"})", "quick", service,
       core::Answer::error("Command windows_focus not allowed by ACL")},
      {"windows_list", "{}", "doc-1", service,
       core::Answer::error("Command windows_list not allowed by ACL")},
      {"windows_list", "{}", "main", "https://example.com/",
       core::Answer::error("Command windows_list not allowed by ACL")},
      {"windows_focus", "{}", "main", service, core::Answer::error("")},  // the argument error
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.label + " " + c.url);
    core::Answer got = call(c.command, c.args, c.label, c.url);
    if (c.answer.text.empty()) {
      EXPECT_FALSE(got.ok);
      EXPECT_NE(got.text.find("id"), std::string::npos) << got.text;
    } else {
      EXPECT_EQ(got, c.answer);
    }
  }
}

TEST_F(WindowCommands, ListFromAnotherThreadWaitsForTheUiLoop) {
  make_window("doc-1", "Plan");
  // Calls the command object directly from another thread, without the access table. The call
  // cannot finish until the loop has run its part, so waiting on the future alone would block this
  // test for good.
  auto answer = std::async(std::launch::async, [&] {
    return shell_commands.windows_list(core::Caller{"main", "main", service});
  });
  // Each turn waits a millisecond and then runs whatever the other thread has posted, since that
  // may arrive at any moment.
  while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    loop.run_pending();
  }
  EXPECT_EQ(answer.get(), core::Answer::json(window_list_snapshot(app)));
}

}  // namespace
}  // namespace qm::shell
