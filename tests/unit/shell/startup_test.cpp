/*
 * Runs setup, start_up and the handlers for second starts, deep links and window events against
 * fake platform facilities. One Recorder stands in for the five subsystem runtimes, so their calls
 * land in a single log whose order can be compared. The Startup fixture owns the fakes, the shell
 * state and a temporary data folder; run_setup passes them a LaunchInfo, and the tests then read
 * the log, the fake windows and err. What the shell posts to the fake loop happens when a test
 * calls run_pending or advance. The LaunchLinks tests check the splitting of arguments on its own,
 * without the fixture.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "browser/api/browser_runtime.h"
#include "browser/window_events.h"
#include "config/app_context.h"
#include "config/origin.h"
#include "docs/api/docs_runtime.h"
#include "docs/window_events.h"
#include "engine/api/engine_runtime.h"
#include "local/api/local_runtime.h"
#include "offline/api/offline_runtime.h"
#include "platform/fake/fake_facilities.h"
#include "services/notices/notices.h"
#include "shell/settings/shared.h"
#include "shell/startup/launch_args.h"
#include "shell/startup/startup.h"
#include "shell/windows/app_windows.h"
#include "util/worker_pool.h"

namespace qm::shell {
namespace {

namespace fs = std::filesystem;
using Log = std::vector<std::string>;

// Every subsystem call start-up and the window events make, in order.
struct Recorder : browser::BrowserRuntime,
                  docs::DocsRuntime,
                  offline::OfflineRuntime,
                  engine::EngineRuntime,
                  local::LocalRuntime {
  // Filled through note. A test that looks at one step clears it first, so that the calls made by
  // setup do not mix with its own.
  Log log;
  // The answer of signed_in_or_grace. It stays false in these tests, so each start script checked
  // after setup holds the sign-in route.
  bool signed_in = false;
  // The answer of open_at_login: true makes a start with --autostart open the browser.
  bool at_login = false;
  // The answer of close_tab_window_documents: true refuses the closing of a window.
  bool keep_open = false;
  std::vector<std::function<void()>> front_page;  // what waits for the browser's page in front

  // note returns nothing, so the comma operator logs the call first and then yields the answer.
  // The other overrides that return a value use the same form.
  bool open_at_login(core::App&) override { return note("open_at_login"), at_login; }
  // Accepts exactly "{}". A plan file holding "{" is therefore refused, which is how a test gets
  // the bad plan message.
  bool start_selftest(core::App&, const std::string& text) override {
    note("start_selftest " + text);
    return text == "{}";
  }
  bool start_lang_sync(core::App&) override { return note("start_lang_sync"), true; }
  // Keeps the callback instead of running it, so a test decides when the browser's page is in
  // front and can run the same callback twice. The call is not logged.
  void after_front_page(core::App&, std::function<void()> then) override {
    front_page.push_back(std::move(then));
  }
  void open_internal_link(core::App&, const std::string& link) override {
    note("open_internal_link " + link);
  }
  void request_open_url(core::App&, const std::string& url) override {
    note("request_open_url " + url);
  }
  void layout_browser_window(const std::string& l) override { note("layout_browser " + l); }
  void on_browser_window_destroyed(core::App&, const std::string& l) override {
    note("browser_destroyed " + l);
  }
  void on_browser_window_focused(core::App&, const std::string& l, bool f) override {
    note("browser_focused " + l + (f ? " 1" : " 0"));
  }
  void docs_init(core::App&, bool tabs) override {
    note(std::string("docs_init ") + (tabs ? "1" : "0"));
  }
  bool close_tab_window_documents(const std::string& l) override {
    return note("close_docs " + l), keep_open;
  }
  void layout_tab_window(const std::string& l) override { note("layout_tabs " + l); }
  void on_doc_window_destroyed(const std::string& l) override { note("doc_destroyed " + l); }
  void on_print_window_destroyed(const std::string& l) override { note("print_destroyed " + l); }
  void remember_focused_document(const std::string& l, bool f) override {
    note("doc_focused " + l + (f ? " 1" : " 0"));
  }
  void open_file_from_browser(core::App&, const std::string& p) override { note("doc_pdf " + p); }
  // Like the other overrides with an empty body, this leaves nothing in the log, so the
  // comparisons of call order say nothing about it.
  void watch_local_opens(docs::DocOpenWatcher*) override {}
  void start_local_server(core::App&) override { note("start_local_server"); }
  void start_offline(core::App&) override { note("start_offline"); }
  void share_session_cookie(const std::string&) override {}
  bool signed_in_or_grace(core::App&) override { return note("signed_in_or_grace"), signed_in; }
  void open_local_file_gated(core::App&, const std::vector<std::string>& paths) override {
    std::string s = "open_local_file_gated";
    // Logs the file name without its folder: the folder's name contains the process id, and the
    // expected entries have to be fixed text.
    for (const auto& p : paths) s += " " + fs::path(p).filename().string();
    note(s);
  }
  void new_untitled_document_gated(core::App&, const std::string& ext) override {
    note("new_untitled_document_gated " + ext);
  }
  void open_browser_window_gated(core::App&, bool, const std::optional<std::string>&) override {
    note("open_browser_window_gated");
  }
  void open_url_in_browser_gated(core::App&, const std::string&) override {
    note("open_url_in_browser_gated");
  }
  void open_local_file_in_browser_gated(core::App&, const std::string&) override {
    note("open_local_file_in_browser_gated");
  }
  void show_browser_gated(core::App&) override { note("show_browser_gated"); }
  void set_browser_actions(offline::GatedBrowserActions*) override {}
  std::optional<util::AesKey> offline_key() const override { return std::nullopt; }
  void engine_init(core::App&) override { note("engine_init"); }
  void stop_engine(core::App&) override { note("stop_engine"); }

  void note(const std::string& s) { log.push_back(s); }
};

class Startup : public ::testing::Test {
 protected:
  // The process id keeps test programs running side by side out of each other's files. Tests
  // within one process get the same path, one after the other.
  Startup() : dir_(fs::temp_directory_path() / ("qm-startup-" + std::to_string(::getpid()))) {
    fs::create_directories(dir_);
  }
  // The next test in this process uses the same path, so a settings.json left here would change
  // the settings it starts with.
  ~Startup() override { fs::remove_all(dir_); }

  // Supplies a program path when a test gives no arguments and replaces any data folder with the
  // fixture's. A second call in one test needs the old main window destroyed first, since setup
  // fails when the label "main" is already taken.
  util::Status run_setup(LaunchInfo launch) {
    if (launch.args.empty()) launch.args = {"/usr/bin/quillmark"};
    launch.data_dir = dir_;
    return setup(app, subs, launch, err);
  }
  // Creates the file or replaces its content. The stream is a temporary, closed at the end of its
  // statement, so the text is written before the path is returned.
  fs::path file(const std::string& name, const std::string& text = "x") {
    std::ofstream(dir_ / name) << text;
    return dir_ / name;
  }
  // Looked up afresh at each call, because some tests destroy the main window and let setup build
  // another; a kept pointer would then dangle.
  platform::fake::WebView* main_view() { return f.window_side.windows.fake_view("main"); }
  // Returns the script that hands the start route to the page, or an empty string if the view has
  // none, so a missing script shows up as a failed comparison.
  std::string start_script() {
    for (const auto& s : main_view()->init_scripts) {
      if (s.starts_with("window.__QUILLMARK_START__=")) return s;
    }
    return "";
  }

  fs::path dir_;
  platform::fake::Facilities f;
  config::AppContext context = config::build_context(config::builtin_assets());
  Shared shared;
  services::Notices notices;
  // Members are initialised in the order they are declared. This one is built from f, context,
  // shared and notices, and subs from rec, so those have to stay above.
  ShellApp app{{f.platform, context, util::WorkerPool::global()}, shared, notices};
  Recorder rec;
  SubsystemRuntimes subs{rec, rec, rec, rec, rec};
  std::ostringstream err;
};

TEST_F(Startup, SetupCallsTheSubsystemsInOrderAndSignsInFirst) {
  file("settings.json", R"({"doc_tabs": true})");
  ASSERT_TRUE(run_setup({}).ok());
  // The whole log is compared, so an additional call fails too: without --autostart, open_at_login
  // is not asked. The 1 after docs_init shows that settings.json was read before the documents
  // were initialised.
  const Log want = {"start_local_server", "engine_init",     "start_offline",
                    "signed_in_or_grace", "start_lang_sync", "docs_init 1"};
  EXPECT_EQ(rec.log, want);
  EXPECT_TRUE(shared.settings.doc_tabs);
  auto* main = f.window_side.windows.fake_window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(main->is_visible());
  EXPECT_EQ(main->title(), "Quillmark");
  EXPECT_EQ(main->inner_size(), (platform::Size{1280, 820}));
  EXPECT_EQ(main->min_size, (platform::Size{900, 600}));
  EXPECT_EQ(main_view()->url(), "qmapp://localhost/index.html");
  // With no session the page starts at sign-in and carries the home route, percent-encoded, as its
  // next value: /home becomes %2Fhome.
  EXPECT_EQ(start_script(), "window.__QUILLMARK_START__=\"/next/signin?next=%2Fhome\";");
  EXPECT_NE(main_view()->user_agent().find(" QuillMK-Desktop/1.4.3"), std::string::npos);
  EXPECT_EQ(err.str(), "");
}

// A save killed between writing and renaming leaves its temporary; the next start removes it and
// reads the settings it replaced.
TEST_F(Startup, SetupRemovesWhatAKilledSettingsSaveLeft) {
  file("settings.json", R"({"doc_tabs": true})");
  // Cut in the middle of a key, so the true value checked below can come from settings.json alone.
  file(".~settings.json.qm-0123abcd.tmp", R"({"doc_tab)");
  ASSERT_TRUE(run_setup({}).ok());
  EXPECT_TRUE(shared.settings.doc_tabs);
  EXPECT_FALSE(fs::exists(dir_ / ".~settings.json.qm-0123abcd.tmp"));
  EXPECT_TRUE(fs::exists(dir_ / "settings.json"));
}

// Every window gets the program's icon before the main window is built; a step that fails ends
// start-up: the loop ends with code 1 and the reason is written.
TEST_F(Startup, AFailingStepEndsStartUpWithCodeOne) {
  using Break = std::function<void(platform::fake::Facilities&, config::AppContext&)>;
  // One way to break start-up: breaks changes the fresh facilities or context before start_up
  // runs, and error is the text expected after the fixed prefix.
  struct Case {
    const char* name;
    Break breaks;
    std::string error;  // "" for a start-up that works
  };
  // The last case takes the label "main" beforehand, so that building the real main window fails.
  const Case cases[] = {
      {"nothing broken", [](auto&, auto&) {}, ""},
      {"no icon", [](auto&, auto& c) { c.default_window_icon.reset(); }, "icon"},
      {"an empty icon", [](auto&, auto& c) { c.default_window_icon.emplace(); }, "icon"},
      {"an icon that cannot be read",
       [](auto&, auto& c) {
         c.default_window_icon = std::vector<std::uint8_t>{1, 2, 3};
       },
       "icon"},
      {"no tray", [](auto& f, auto&) { f.trays.refusal = "no tray host"; }, "no tray host"},
      {"no main window",
       [](auto& f, auto&) { f.window_side.windows.create_window({.label = "main"}); },
       "the main window cannot be built"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own facilities, context and state instead of the fixture's, because
    // windows, the default icon and the quit code would carry over from one case to the next.
    platform::fake::Facilities facilities;
    config::AppContext ctx = config::build_context(config::builtin_assets());
    c.breaks(facilities, ctx);
    Shared state;
    services::Notices notes;
    ShellApp shell{{facilities.platform, ctx, util::WorkerPool::global()}, state, notes};
    Recorder runtimes;
    SubsystemRuntimes subsystems{runtimes, runtimes, runtimes, runtimes, runtimes};
    const LaunchInfo launch{.args = {"q"}, .data_dir = dir_};
    std::ostringstream said;
    bool ready = false;
    // Setup does not run inside this call but when the loop turns, so ready is checked once before
    // run_pending and once after it.
    start_up(shell, subsystems, launch, said, [&] { ready = true; });
    EXPECT_FALSE(ready);  // only once the loop turns
    facilities.window_side.loop.run_pending();
    auto& windows = facilities.window_side.windows;
    if (c.error.empty()) {
      EXPECT_TRUE(ready);
      EXPECT_EQ(facilities.window_side.loop.quit_code(), std::nullopt);
      EXPECT_EQ(said.str(), "");
      // An assertion that ends the test, because the next line dereferences the icon.
      ASSERT_TRUE(windows.default_icon);
      EXPECT_EQ(windows.default_icon->png, *ctx.default_window_icon);
      EXPECT_NE(facilities.trays.last(), nullptr);
    } else {
      EXPECT_FALSE(ready);
      EXPECT_EQ(facilities.window_side.loop.quit_code(), 1);
      EXPECT_EQ(said.str(), "error while building Quillmark: " + c.error + "\n");
    }
    // The icon is set before the main window is built, so a bad one leaves no window behind. The
    // check is limited to these cases; in the last one the test itself made a window called main.
    if (c.error == "icon") {
      EXPECT_EQ(windows.fake_window("main"), nullptr);
    }
  }
}

TEST_F(Startup, StartRouteFromLinksAndSessionTest) {
  // The deep links held by the platform, the command line, the session answer and the route they
  // should give.
  struct Case {
    std::vector<std::string> links, args;
    bool signed_in;
    std::string route;
  };
  const Case cases[] = {
      {{}, {"q"}, true, "/next/home"},
      {{}, {"q", "quillmark://mail", "quillmark://notes?new=1"}, true, "/next/notes?new=1"},
      // An accepted argument wins over a held deep link.
      {{"quillmark://mail"}, {"q", "quillmark://notes"}, true, "/next/notes"},
      {{"quillmark://mail"}, {"q", "--autostart"}, true, "/next/mail"},
      {{}, {"q", "quillmark://mail"}, false, "/next/signin?next=%2Fmail"},
      {{}, {"q", "quillmark://notes?new=1"}, false, "/next/signin?next=%2Fnotes%3Fnew%3D1"},
      {{}, {"q"}, false, "/next/signin?next=%2Fhome"},
  };
  for (const Case& c : cases) {
    LaunchInfo launch;
    launch.deep_links = c.links;
    launch.args = c.args;
    EXPECT_EQ(start_route(launch, c.signed_in), c.route) << c.args.back();
  }
}

TEST_F(Startup, AutostartHidesMainAndOpensTheBrowserWhenAsked) {
  // Without this answer the start would still hide main, but show_browser_gated would not be the
  // last call.
  rec.at_login = true;
  ASSERT_TRUE(run_setup({.args = {"q", "--autostart"}}).ok());
  EXPECT_FALSE(f.window_side.windows.fake_window("main")->is_visible());
  EXPECT_EQ(rec.log.back(), "show_browser_gated");
}

// At a start at login that opens the browser, the hidden main window's page waits for the
// browser's page in front, a show of the window or the bounded wait, whichever comes first.
TEST_F(Startup, AutostartHoldsMainsPageUntilTheBrowsersPageInFront) {
  const std::string start_page = "qmapp://localhost/index.html";
  // What makes the held page load; at_once stands for a start that does not hold it.
  enum class Start { at_once, front_page, show, wait };
  struct Case {
    const char* name;
    bool at_login;
    Start start;
  } cases[] = {
      {"not at login", false, Start::at_once},
      {"the page in front", true, Start::front_page},
      {"a show", true, Start::show},
      {"the wait", true, Start::wait},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec.at_login = c.at_login;
    rec.front_page.clear();
    // The cases share one fixture, and setup can build main again only after the previous one is
    // gone.
    if (auto* old = f.window_side.windows.fake_window("main")) old->destroy();
    ASSERT_TRUE(run_setup({.args = {"q", "--autostart"}}).ok());
    EXPECT_EQ(start_script(), "window.__QUILLMARK_START__=\"/next/signin?next=%2Fhome\";");
    // The start script is already in place at this point, but the view has no address until
    // something releases it.
    if (c.start != Start::at_once) {
      EXPECT_EQ(main_view()->url(), "");
      // The wait ends at 3000 on the loop's clock. After 2999 the view is still empty, and the 1
      // added below in the wait case completes it.
      f.window_side.loop.advance(2999);
      EXPECT_EQ(main_view()->url(), "");
    }
    // at throws if setup registered no callback, where an index into an empty vector would be
    // undefined.
    if (c.start == Start::front_page) rec.front_page.at(0)();
    if (c.start == Start::show) show_main_window(app);
    if (c.start == Start::wait) f.window_side.loop.advance(1);
    EXPECT_EQ(main_view()->url(), start_page);
    // Started once: a later show or wait leaves the page it went to.
    const std::string home = config::service_origin() + "/next/home";
    // Moves the view away from the start page, so that a second load of it would show in the
    // address.
    main_view()->simulate_navigation(home);
    // The list can be empty, as a start that does not hold the page need not register a callback.
    // In the front_page case this runs the same callback a second time.
    if (!rec.front_page.empty()) rec.front_page.at(0)();
    show_main_window(app);
    f.window_side.loop.advance(3000);
    EXPECT_EQ(main_view()->url(), home);
  }
}

TEST_F(Startup, DocumentArgumentsOpenAndKeepMainHidden) {
  file("report.docx");
  file("notes.txt");
  // Relative names are resolved against working_folder. Of the three arguments report.docx alone
  // is handed on: notes.txt exists but is not opened as a document, and --x.docx names no file
  // here.
  ASSERT_TRUE(
      run_setup({.args = {"q", "report.docx", "notes.txt", "--x.docx"}, .working_folder = dir_})
          .ok());
  EXPECT_FALSE(f.window_side.windows.fake_window("main")->is_visible());
  EXPECT_EQ(rec.log.back(), "open_local_file_gated report.docx");
}

TEST_F(Startup, BadSelftestPlanIsReportedAndStartUpGoesOn) {
  // A lone brace is what the Recorder refuses. Setup still has to return ok, with the complaint
  // going to err.
  const fs::path bad = file("plan.json", "{");
  ASSERT_TRUE(run_setup({.selftest_plan = bad.string()}).ok());
  EXPECT_EQ(err.str(), "[selftest] bad plan\n");
  // The second round uses a path that does not exist and expects the same message, so the first
  // one is cleared and main is destroyed to let setup run again.
  err.str("");
  f.window_side.windows.fake_window("main")->destroy();
  ASSERT_TRUE(run_setup({.selftest_plan = (dir_ / "missing").string()}).ok());
  EXPECT_EQ(err.str(), "[selftest] bad plan\n");
}

TEST_F(Startup, WindowEvents) {
  ASSERT_TRUE(run_setup({}).ok());
  // Registers the shell's own handler. The two added after it pass the same events to the browser
  // and the documents, so one event can leave entries from several of them.
  f.window_side.windows.add_event_handler(
      [this](const std::string& label, platform::WindowEvent& e) {
        on_window_event(app, subs, label, e);
      });
  // The browser and the documents handle the events of their own windows, as the program wires
  // them.
  f.window_side.windows.add_event_handler(
      [this](const std::string& label, platform::WindowEvent& e) {
        browser::route_window_event(app, rec, label, e);
      });
  f.window_side.windows.add_event_handler(
      [this](const std::string& label, platform::WindowEvent& e) {
        docs::route_window_event(rec, label, e);
      });
  // Creates and shows the quick window, which the loop below closes by its label.
  toggle_quick_window(app);
  // Drops the entries setup made, so the empty log expected below covers just the two closes.
  rec.log.clear();
  // Closing main or quick only hides it.
  for (const char* label : {"main", "quick"}) {
    EXPECT_FALSE(f.window_side.windows.fake_window(label)->user_close()) << label;
    EXPECT_FALSE(f.window_side.windows.fake_window(label)->is_visible()) << label;
  }
  EXPECT_EQ(rec.log, Log{});
  // Any other window asks the documents; true keeps it.
  f.window_side.windows.create_window({.label = "doc-1"});
  rec.keep_open = true;
  // user_close returns false when a handler refuses. The refused close leaves one close_docs
  // entry; the allowed one leaves a second, followed by the destroyed calls to the browser and the
  // documents.
  EXPECT_FALSE(f.window_side.windows.fake_window("doc-1")->user_close());
  rec.keep_open = false;
  EXPECT_TRUE(f.window_side.windows.fake_window("doc-1")->user_close());
  EXPECT_EQ(rec.log, (Log{"close_docs doc-1", "close_docs doc-1", "browser_destroyed doc-1",
                          "doc_destroyed doc-1", "print_destroyed doc-1"}));
  rec.log.clear();
  platform::WindowEvent drop(platform::WindowEvent::Kind::files_dropped);
  // Two of the four paths reach the documents, in one call and in their order. The ending is
  // matched without regard to case, so Plan.DOCX passes, while the text file and the PDF are left
  // out.
  drop.paths = {"/a/notes.txt", "/a/Plan.DOCX", "/a/deck.pptx", "/a/scan.pdf"};
  f.window_side.windows.fire("main", drop);
  platform::WindowEvent focus(platform::WindowEvent::Kind::focus_changed);
  focus.focused = true;
  f.window_side.windows.fire("main", focus);
  // A resize of main leaves no entry: neither layout call is made for it.
  platform::WindowEvent resized(platform::WindowEvent::Kind::resized);
  f.window_side.windows.fire("main", resized);
  EXPECT_EQ(rec.log, (Log{"open_local_file_gated Plan.DOCX deck.pptx", "browser_focused main 1",
                          "doc_focused main 1"}));
  on_exit(app, subs);
  EXPECT_EQ(rec.log.back(), "stop_engine");
}

TEST_F(Startup, SecondStartsGoWhereTheirArgumentsSay) {
  ASSERT_TRUE(run_setup({}).ok());
  file("plan.xlsx");
  file("caf\xE9.xlsx");
  auto* main = f.window_side.windows.fake_window("main");
  // The arguments of the second start, the subsystem calls it should cause and the address main
  // should end at.
  struct Case {
    std::vector<std::string> args;
    Log calls;
    std::string main_url;  // "" leaves it alone
  };
  const Case cases[] = {
      {{"q", "plan.xlsx"}, {"open_local_file_gated plan.xlsx"}, ""},
      // A file name in Latin-1 reaches the documents byte for byte.
      {{"q", "caf\xE9.xlsx"}, {"open_local_file_gated caf\xE9.xlsx"}, ""},
      {{"q", "quillmk://history"}, {"open_internal_link quillmk://history"}, ""},
      {{"q", "https://outside.example/x"}, {"request_open_url https://outside.example/x"}, ""},
      // A lone app link arrives through the deep-link event.
      {{"q", "quillmark://mail/inbox"}, {}, "https://localhost/next/mail/inbox"},
      {{"q", "https://localhost/next/notes"}, {}, "https://localhost/next/notes"},
      // Bytes that are not UTF-8 are replaced before anything reads them: the link names no
      // route, so main is only shown; a web link goes on as text.
      {{"q", "quillmark://mail/\xFF\xFE"}, {}, "qmapp://localhost/index.html"},
      {{"q", "https://outside.example/\xC3"},
       {"request_open_url https://outside.example/\xEF\xBF\xBD"},
       ""},
  };
  for (const Case& c : cases) {
    rec.log.clear();
    // Hiding main and putting it back on the start page before each case keeps the result of the
    // previous case from passing for this one.
    main->hide();
    main_view()->navigate("qmapp://localhost/index.html");
    on_second_instance(app, subs, c.args, dir_);
    // App links travel as an event through the loop, so the log and the address are read after it
    // has run.
    f.window_side.loop.run_pending();
    EXPECT_EQ(rec.log, c.calls) << c.args.back();
    // Where main_url is empty, neither the address nor the visibility is checked;
    // AHandOverRaisesOnlyWhereItsLinkGoes covers the visibility.
    if (!c.main_url.empty()) {
      EXPECT_EQ(main_view()->url(), c.main_url);
      EXPECT_TRUE(main->is_visible());
    }
  }
  // An app link followed by another argument is not delivered: main is only shown.
  main->hide();
  main_view()->navigate("qmapp://localhost/index.html");
  on_second_instance(app, subs, {"q", "quillmark://mail", "--autostart"}, dir_);
  f.window_side.loop.run_pending();
  EXPECT_TRUE(main->is_visible());
  EXPECT_EQ(main_view()->url(), "qmapp://localhost/index.html");
}

// The program path is no argument: a hand-over raises the main window only when nothing else
// took it, never over the browser tab or document it just opened.
TEST_F(Startup, AHandOverRaisesOnlyWhereItsLinkGoes) {
  ASSERT_TRUE(run_setup({}).ok());
  file("plan.xlsx");
  auto* main = f.window_side.windows.fake_window("main");
  struct Case {
    std::vector<std::string> args;
    bool shows_main;
  };
  // Browser links and documents leave main hidden, even two links together. App links raise it,
  // and so do a bare program path and an empty list. On a second start --autostart raises it too,
  // unlike on a first start.
  const Case cases[] = {
      {{"/usr/bin/quillmark", "https://outside.example/x"}, false},
      {{"/usr/bin/quillmark", "quillmk://history"}, false},
      {{"/usr/bin/quillmark", "quillmk://history", "https://outside.example/x"}, false},
      {{"/usr/bin/quillmark", "plan.xlsx"}, false},
      {{"/usr/bin/quillmark", "quillmark://mail/inbox"}, true},
      {{"/usr/bin/quillmark", "https://localhost/next/notes"}, true},
      {{"/usr/bin/quillmark"}, true},
      {{"/usr/bin/quillmark", "--autostart"}, true},
      {{}, true},
  };
  for (const Case& c : cases) {
    main->hide();
    on_second_instance(app, subs, c.args, dir_);
    f.window_side.loop.run_pending();
    // back on an empty vector is undefined, and the last case has no arguments, hence the guard in
    // the message.
    EXPECT_EQ(main->is_visible(), c.shows_main) << (c.args.empty() ? "" : c.args.back());
  }
}

// The first start's browser links open after setup, as a later start's would; its app link is
// the start route, and beside a document nothing else opens.
TEST_F(Startup, FirstStartOpensItsBrowserLinksAfterSetup) {
  // The app link becomes the start route, while the two browser links are opened in their order
  // after the calls of setup. The lone byte \xC3 is not valid UTF-8 and arrives as the three bytes
  // of the replacement character. With at_login false no browser call follows them.
  ASSERT_TRUE(run_setup({.args = {"q", "quillmk://history", "quillmark://mail/inbox",
                                  "https://outside.example/\xC3", "--autostart"}})
                  .ok());
  // Stops here if the log is shorter, since end() - 2 would otherwise point before its beginning.
  ASSERT_GE(rec.log.size(), 2u);
  EXPECT_EQ(Log(rec.log.end() - 2, rec.log.end()),
            (Log{"open_internal_link quillmk://history",
                 "request_open_url https://outside.example/\xEF\xBF\xBD"}));
  EXPECT_EQ(start_script(), "window.__QUILLMARK_START__=\"/next/signin?next=%2Fmail%2Finbox\";");
  EXPECT_FALSE(f.window_side.windows.fake_window("main")->is_visible());

  file("report.docx");
  f.window_side.windows.fake_window("main")->destroy();
  rec.log.clear();
  ASSERT_TRUE(
      run_setup({.args = {"q", "report.docx", "https://outside.example/"}, .working_folder = dir_})
          .ok());
  // The document is the last entry, so the web link given beside it was not opened afterwards.
  EXPECT_EQ(rec.log.back(), "open_local_file_gated report.docx");
}

TEST(LaunchLinks, SplitsKeepOrder) {
  // The scheme is matched without regard to case and needs its colon: "quillmark:" counts as a
  // link, plain "quillmark" does not.
  const auto [product, others] = split_product_scheme_urls(
      {"/usr/bin/q", "QUILLMARK://mail", "quillmark", "quillmark:", "--autostart"});
  EXPECT_EQ(product, (std::vector<std::string>{"QUILLMARK://mail", "quillmark:"}));
  EXPECT_EQ(others, (std::vector<std::string>{"/usr/bin/q", "quillmark", "--autostart"}));
  // An address on the app's own origin is not a web link to hand to the browser; it stays in the
  // rest, to be routed inside the app.
  const auto [web, rest] = split_web_links(
      {"https://outside.example/", "https://localhost/next/mail", "HTTP://b.example", "x"});
  EXPECT_EQ(web, (std::vector<std::string>{"https://outside.example/", "HTTP://b.example"}));
  EXPECT_EQ(rest, (std::vector<std::string>{"https://localhost/next/mail", "x"}));
  // A deep link is recognised when it is the sole argument after the program path. One more
  // argument gives an empty list, and so does an https address, even one within the app.
  EXPECT_EQ(deep_link_urls({"q", "quillmark://mail"}),
            std::vector<std::string>{"quillmark://mail"});
  EXPECT_EQ(deep_link_urls({"q", "quillmark://mail", "x"}), std::vector<std::string>{});
  EXPECT_EQ(deep_link_urls({"q", "https://localhost/next/mail"}), std::vector<std::string>{});
}

TEST(LaunchLinks, DocumentArgPath) {
  const fs::path dir = fs::temp_directory_path() / ("qm-docarg-" + std::to_string(::getpid()));
  // A folder with a document's ending, to show that the ending decides and not the kind of entry.
  fs::create_directories(dir / "folder.docx");
  std::ofstream(dir / "a b.docx") << "x";
  std::ofstream(dir / "c.pdf") << "x";
  const std::optional<fs::path> cwd = dir;
  // One argument, the working folder to resolve it against, if any, and the path expected, or none
  // when the argument names no document.
  struct Case {
    std::string arg;
    std::optional<fs::path> cwd;
    std::optional<fs::path> want;
  };
  // A relative name needs a working folder; an absolute path or a file URL does not. The URL's
  // path is percent-decoded, so a%20b.docx finds "a b.docx", but a host such as elsewhere rules it
  // out. Files must exist, and c.pdf is refused although it does.
  const Case cases[] = {
      {"a b.docx", cwd, dir / "a b.docx"},
      {(dir / "a b.docx").string(), std::nullopt, dir / "a b.docx"},
      {"file://" + (dir / "a%20b.docx").string(), std::nullopt, dir / "a b.docx"},
      {"file://elsewhere" + (dir / "a%20b.docx").string(), std::nullopt, std::nullopt},
      {"a b.docx", std::nullopt, std::nullopt},
      {"c.pdf", cwd, std::nullopt},
      // Folders go on to the documents, which say why they do not open.
      {"folder.docx", cwd, dir / "folder.docx"},
      {".", cwd, dir / "."},
      {"missing.docx", cwd, std::nullopt},
      {"https://x.example/a.docx", cwd, std::nullopt},
      {"MAILTO:a.docx", cwd, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(document_arg_path(c.arg, c.cwd), c.want) << c.arg;
  // Three arguments give one path: the 1 starts the search after the first entry, where the
  // program path stands, and "-a b.docx" is not taken.
  EXPECT_EQ(collect_document_args({"a b.docx", "-a b.docx", "a b.docx"}, 1, cwd),
            std::vector<std::string>{(dir / "a b.docx").string()});
  // Failed EXPECT checks do not leave the test, so the folder is removed in that case too.
  fs::remove_all(dir);
}

TEST_F(Startup, DeepLinkEventPayloads) {
  // The payload has to be a JSON array of link strings. Empty text, cut JSON, a bare string, a
  // number in the array and text that is no URL each lead to no call.
  for (const char* bad : {"", "{", "\"quillmk://history\"", "[1]", "[\"not a url\"]"}) {
    on_deep_link_event(app, subs, bad);
  }
  EXPECT_EQ(rec.log, Log{});
  // Both links of one payload are handled, in the order of the array.
  on_deep_link_event(app, subs, R"(["quillmk://history","https://outside.example/"])");
  EXPECT_EQ(rec.log, (Log{"open_internal_link quillmk://history",
                          "request_open_url https://outside.example/"}));
}

// An event's link is routed as written: climbing out of its section gives no route (main is only
// shown), a dot segment inside it is resolved.
TEST_F(Startup, DeepLinkEventsKeepTheRouteInsideItsSection) {
  ASSERT_TRUE(run_setup({}).ok());
  auto* main = f.window_side.windows.fake_window("main");
  struct Case {
    std::string link;
    std::string main_url;
  };
  // The encoded dots count as dot segments like the plain ones. Two steps up from mail would reach
  // /signout outside the section, so no route results, while mail/inbox/../sent stays inside and
  // becomes mail/sent.
  const Case cases[] = {
      {"quillmark://mail/../../signout", "qmapp://localhost/index.html"},
      {"quillmark://mail/%2e%2e/%2e%2e/signout", "qmapp://localhost/index.html"},
      {"quillmark://mail/inbox/../sent", "https://localhost/next/mail/sent"},
  };
  for (const Case& c : cases) {
    main->hide();
    main_view()->navigate("qmapp://localhost/index.html");
    // As a second start hands the link over: through the deep-link event.
    on_second_instance(app, subs, {"q", c.link}, dir_);
    f.window_side.loop.run_pending();
    EXPECT_TRUE(main->is_visible()) << c.link;
    EXPECT_EQ(main_view()->url(), c.main_url) << c.link;
  }
}

}  // namespace
}  // namespace qm::shell
