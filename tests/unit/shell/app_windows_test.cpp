/*
 * Drives the application's windows on fake platform facilities, without an engine or a desktop.
 * The fixture builds the main window; a test then simulates what an engine would report, such as a
 * new-window request, a navigation or a download, and lets the loop run what the handlers posted.
 * The effects are read from the fakes: targets given to the opener, windows made, scripts run in a
 * view and notices shown. A second fixture adds a private home folder for downloads. The bridge
 * script tests need no window and check only how a template is filled.
 */
#include "shell/windows/app_windows.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "config/app_context.h"
#include "platform/fake/fake_facilities.h"
#include "services/notices/notices.h"
#include "shell/settings/shared.h"
#include "shell/windows/bridge_script.h"
#include "util/worker_pool.h"

namespace qm::shell {
namespace {

namespace fs = std::filesystem;
using platform::NavigationDecision;
using platform::PermissionAnswer;
using platform::PermissionKind;

class AppWindows : public ::testing::Test {
 protected:
  // Done here and not in a constructor because `ASSERT_NE` returns from its function, which a
  // constructor does not allow.
  void SetUp() override {
    ASSERT_NE(create_main_window(app, "/next/home", true), nullptr);
    main()->navigate("https://localhost/next/home");
    // Scripts run while the window was being set up are dropped, so tests see only their own.
    main()->evals.clear();
  }
  platform::fake::WebView* main() { return f.window_side.windows.fake_view("main"); }
  std::vector<std::string> opened() { return f.opener.urls(); }
  // Handlers leave their effects to the loop, so a test calls this between a simulated event and
  // its checks.
  void settle() { f.window_side.loop.run_pending(); }

  // The order of these members matters: they are built from top to bottom, and `app` is built from
  // the four before it. It must stay last, which also means that it is destroyed first.
  platform::fake::Facilities f;
  config::AppContext context = config::build_context(config::builtin_assets());
  Shared shared;
  services::Notices notices;
  ShellApp app{{f.platform, context, util::WorkerPool::global()}, shared, notices};
};

// One request per decision of the new-window policy, carried out by main.
TEST_F(AppWindows, MainCarriesOutNewWindowDecisions) {
  struct Case {
    std::string url;
    std::string main_after;  // main's URL afterwards
    std::vector<std::string> opened;
    std::string new_window;  // label of a window opened, or ""
  };
  // For `/next/mail` main's URL stays, because the route is only offered to the page by a script,
  // which the fake records and does not run. `/next/Mail` differs in case, is not taken for that
  // route and loads as a plain navigation.
  const Case cases[] = {
      {"https://localhost/next/mail", "https://localhost/next/home", {}, ""},
      {"https://localhost/settings.html", "https://localhost/next/home", {}, "viewer-0"},
      {"https://outside.example/page",
       "https://localhost/next/home",
       {"https://outside.example/page"},
       ""},
      {"javascript:alert(1)", "https://localhost/next/home", {}, ""},
      {"https://localhost/next/Mail", "https://localhost/next/Mail", {}, ""},
  };
  // The cases share one main window and run in order. The last one moves it to `/next/Mail`, so it
  // has to come after those that expect `/next/home`.
  for (const Case& c : cases) {
    f.opener.requests.clear();
    main()->evals.clear();
    const std::size_t windows = f.window_side.windows.windows().size();
    EXPECT_EQ(main()->simulate_new_window(c.url), std::nullopt) << c.url;
    settle();
    EXPECT_EQ(opened(), c.opened) << c.url;
    EXPECT_EQ(main()->url(), c.main_after) << c.url;
    if (c.new_window.empty()) {
      // The count from before the request shows up a window opened by mistake, whatever its label.
      EXPECT_EQ(f.window_side.windows.windows().size(), windows) << c.url;
    } else {
      auto* viewer = f.window_side.windows.fake_view(c.new_window);
      ASSERT_NE(viewer, nullptr) << c.url;
      EXPECT_EQ(viewer->url(), c.url);
    }
  }
  // The service page decides about the route through the navigate event.
  main()->evals.clear();
  main()->simulate_new_window("https://localhost/next/mail");
  settle();
  ASSERT_EQ(main()->evals.size(), 1u);
  // `dispatchEvent` gives false once a listener has called `preventDefault`, so a page that takes
  // the route itself is not reloaded. Otherwise the script loads the full URL. The event carries
  // only the path.
  EXPECT_EQ(main()->evals[0],
            "(function(p,t){var e=new CustomEvent('quillmark:navigate',{detail:p,cancelable:true});"
            "if(window.dispatchEvent(e))location.assign(t);})(\"/next/mail\","
            "\"https://localhost/next/mail\");");
}

// One navigation per decision of main's policy: the engine's answer and what is carried out.
TEST_F(AppWindows, MainCarriesOutNavigationDecisions) {
  struct Case {
    std::string url;
    std::optional<bool> main_frame;
    NavigationDecision decision;
    bool opens;
    bool navigates_main;
  };
  // The same outside page is cancelled in both frames, but goes to the opener only from the top
  // one, so an embedded frame opens nothing on the desktop. The `/n/` URL is cancelled too, and
  // main is sent to a route of its own instead.
  const Case cases[] = {
      {"https://localhost/next/mail", true, NavigationDecision::allow, false, false},
      {"https://outside.example/", true, NavigationDecision::cancel, true, false},
      {"https://outside.example/", false, NavigationDecision::cancel, false, false},
      {"https://localhost/n/98-41-234567", true, NavigationDecision::cancel, false, true},
  };
  for (const Case& c : cases) {
    f.opener.requests.clear();
    main()->evals.clear();
    // The handler is called directly, so that each case can say which frame is navigating.
    const auto d = main()->handlers().navigation({c.url, c.main_frame, true, false});
    settle();
    EXPECT_EQ(d, c.decision) << c.url;
    EXPECT_EQ(!opened().empty(), c.opens) << c.url;
    EXPECT_EQ(!main()->evals.empty(), c.navigates_main) << c.url;
  }
  // The top document's response is certain: outside pages go to the opener, routes to main.
  f.opener.requests.clear();
  main()->evals.clear();
  EXPECT_EQ(main()->handlers().main_frame_response("https://outside.example/x"),
            NavigationDecision::cancel);
  EXPECT_EQ(main()->handlers().main_frame_response("https://localhost/n/98-41-234567"),
            NavigationDecision::cancel);
  EXPECT_EQ(main()->handlers().main_frame_response("https://localhost/next/home"),
            NavigationDecision::allow);
  settle();
  // Of three responses, one reached the opener and one made main run a script, so the allowed one
  // had no side effect.
  EXPECT_EQ(opened(), std::vector<std::string>{"https://outside.example/x"});
  ASSERT_EQ(main()->evals.size(), 1u);
  // The path was rewritten on the way: `/n/98-41-234567` becomes the route `/next/n/98-41-234567`.
  EXPECT_NE(main()->evals[0].find("\"/next/n/98-41-234567\""), std::string::npos);
}

TEST_F(AppWindows, ViewersOpenOutsideLinksNativelyAndCycleLabels) {
  open_viewer_window(app, "https://localhost/settings.html");
  auto* viewer = f.window_side.windows.fake_view("viewer-0");
  ASSERT_NE(viewer, nullptr);
  // The page is told the name `viewer`, without the number that the window's label carries.
  EXPECT_NE(viewer->init_scripts[0].find("var WINDOW = 'viewer';"), std::string::npos);
  EXPECT_EQ(viewer->simulate_navigation("https://outside.example/a"), NavigationDecision::cancel);
  viewer->simulate_new_window("https://outside.example/b");
  viewer->simulate_new_window("https://localhost/next/mail");
  settle();
  EXPECT_EQ(opened(),
            (std::vector<std::string>{"https://outside.example/a", "https://outside.example/b"}));
  // Only main and `viewer-0` exist: the service route that the viewer asked for went neither to
  // the opener nor into a window of its own.
  EXPECT_EQ(f.window_side.windows.windows().size(), 2u);
  // The 1001st viewer takes viewer-0 again and replaces the open one.
  shared.viewer_seq = 1000;
  open_viewer_window(app, "https://localhost/support");
  EXPECT_EQ(f.window_side.windows.fake_view("viewer-0")->url(), "https://localhost/support");
  EXPECT_EQ(f.window_side.windows.windows().size(), 2u);
}

TEST_F(AppWindows, QuickWindowToggles) {
  toggle_quick_window(app);
  auto* quick = f.window_side.windows.fake_window("quick");
  ASSERT_NE(quick, nullptr);
  EXPECT_TRUE(quick->always_on_top);
  EXPECT_EQ(quick->inner_size(), (platform::Size{440, 560}));
  EXPECT_EQ(quick->title(), "ZorvBot quick entry");
  EXPECT_EQ(f.window_side.windows.fake_view("quick")->url(),
            "https://localhost/next/quick/expense");
  // A precondition of the next step: the window that the second toggle hides is visible and has
  // the focus.
  ASSERT_TRUE(quick->is_focused());
  toggle_quick_window(app);
  EXPECT_FALSE(quick->is_visible());
  // The window was hidden and not closed, so `quick` still points to it and its page has not been
  // loaded again. A script therefore has to put the focus back into the input field.
  toggle_quick_window(app);
  EXPECT_TRUE(quick->is_visible());
  EXPECT_EQ(f.window_side.windows.fake_view("quick")->evals.back(),
            "(function(){var i=document.querySelector('[data-quick-input]');if(i)i.focus();})();");
}

// Until its page first paints, every app window shows the start page's own background, light
// and dark, as the page itself declares it.
TEST_F(AppWindows, WindowsShowTheStartPagesBackgroundAtOnce) {
  const auto page = context.assets.get_asset("/index.html");
  ASSERT_TRUE(page);
  // Reads the first background colour declared at or after `from`. The 7 skips the characters of
  // `--bg: #`, and the next six hex digits become one number, so `#102030` gives 0x102030. A
  // missing declaration fails the test and gives 0 instead of reading past the end.
  auto declared = [&](std::size_t from) {
    const std::size_t at = page->find("--bg: #", from);
    EXPECT_NE(at, std::string::npos);
    return at == std::string::npos
               ? 0u
               : static_cast<std::uint32_t>(std::stoul(page->substr(at + 7, 6), nullptr, 16));
  };
  // Light is the first declaration in the page and dark the first one after the media query, so
  // the page has to declare them in that order. Without the query the search would start at
  // `npos`, find nothing and fail.
  const std::uint32_t light = declared(0);
  const std::uint32_t dark = declared(page->find("prefers-color-scheme: dark"));
  toggle_quick_window(app);
  open_viewer_window(app, "https://localhost/support");
  for (const char* label : {"main", "quick", "viewer-0"}) {
    auto* window = f.window_side.windows.fake_window(label);
    ASSERT_NE(window, nullptr) << label;
    ASSERT_TRUE(window->background) << label;
    EXPECT_EQ(window->background->light, light) << label;
    EXPECT_EQ(window->background->dark, dark) << label;
  }
}

// A window that cannot be built says why; the window and view already there stay untouched.
TEST_F(AppWindows, AWindowThatCannotBeBuiltSaysWhy) {
  // The URL stays the same throughout, so the label alone decides whether a window can be built.
  AppWindowSpec spec;
  spec.url = "qmapp://localhost/docwait.html";
  const std::pair<std::string, std::string> cases[] = {
      {"main", "another window already has the name \u201Cmain\u201D"},
      {"", "the window has no name"},
  };
  for (const auto& [label, why] : cases) {
    spec.label = label;
    util::Result<platform::Window*> built = build_app_window_or_why(app, spec);
    ASSERT_FALSE(built) << label;
    EXPECT_EQ(built.error(), why);
  }
  // A view of that name in another window.
  platform::Window* other = f.platform.windows.create_window({.label = "other"});
  // View names are unique across all windows: here `doc-4` is taken by a view inside `other`,
  // though no window has that name.
  ASSERT_NE(other->add_web_view({.label = "doc-4"}), nullptr);
  spec.label = "doc-4";
  util::Result<platform::Window*> built = build_app_window_or_why(app, spec);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "another web view already has the name \u201Cdoc-4\u201D");
  // No empty window is left behind when its view cannot be added.
  EXPECT_EQ(f.platform.windows.window("doc-4"), nullptr);
  EXPECT_NE(f.platform.windows.window("main"), nullptr);
  // The same spec with a free name succeeds, so the refusals above came from the names.
  spec.label = "doc-5";
  EXPECT_TRUE(build_app_window_or_why(app, spec));
}

TEST_F(AppWindows, PermissionRequestsGoToThePolicy) {
  const auto& ask = main()->handlers().permission;
  ASSERT_TRUE(ask);
  EXPECT_EQ(ask(PermissionKind::camera, "https://localhost/next/home"), PermissionAnswer::allow);
  EXPECT_EQ(ask(PermissionKind::camera, "https://outside.example/"), PermissionAnswer::deny);
}

TEST_F(AppWindows, UserAgentTokenOnce) {
  EXPECT_EQ(user_agent_token("1.4.3"), " QuillMK-Desktop/1.4.3");
  const std::string ua = main()->user_agent();
  // The token is already there from the creation of the window, so adding it again must change
  // nothing.
  append_user_agent_token(*main(), "1.4.3");
  EXPECT_EQ(main()->user_agent(), ua);
  // The first and the last place found are the same, so the token does not occur twice.
  EXPECT_EQ(ua.find("QuillMK-Desktop/"), ua.rfind("QuillMK-Desktop/"));
}

TEST(BridgeScript, PlaceholdersAreFilled) {
  const std::string s = bridge_script("1.4.3", "it's \"main\"");
  for (const char* token : {"__VERSION__", "__PLATFORM__", "__WINDOW__", "__SERVICE_HOST__"}) {
    EXPECT_EQ(s.find(token), std::string::npos) << token;
  }
  EXPECT_NE(s.find("var VERSION = '1.4.3';"), std::string::npos);
  EXPECT_NE(s.find("var PLATFORM = 'linux';"), std::string::npos);
  // Both kinds of quotes get a backslash, so the value cannot end the string it is put into,
  // whichever quotes the template uses.
  EXPECT_NE(s.find("var WINDOW = 'it\\'s \\\"main\\\"';"), std::string::npos);
  EXPECT_NE(s.find("var SERVICE_HOST = 'localhost';"), std::string::npos);
  // The number is cut from `viewer-` and `doc-` labels but kept in `doctabs-1`, so this is not a
  // general rule for a trailing number.
  EXPECT_EQ(bridge_window_name("viewer-12"), "viewer");
  EXPECT_EQ(bridge_window_name("doc-3"), "doc");
  EXPECT_EQ(bridge_window_name("doctabs-1"), "doctabs-1");
  EXPECT_EQ(bridge_window_name("quick"), "quick");
}

// Every occurrence, in any quotes or none, as the page tests' helper fills the template; a value
// stays one string and is never filled itself.
TEST(BridgeScript, EveryOccurrenceIsFilledAndValuesStayStrings) {
  // In `___WINDOW___` the match begins at the second underscore, which leaves one on each side.
  // Filled text is not scanned again, so a window called `__VERSION__` keeps that name. Backquotes
  // and `${` are escaped because the placeholder may stand in a template literal, and a raw line
  // break would end a quoted string. A UTF-8 sequence that is cut short becomes U+FFFD.
  struct Case {
    std::string text, window, want;
  } cases[] = {
      {"a='__VERSION__';b=\"__VERSION__\";", "main", "a='1.4.3';b=\"1.4.3\";"},
      {"`__WINDOW__/__PLATFORM__` // __SERVICE_HOST__", "main", "`main/linux` // localhost"},
      {"___WINDOW___ __NOPE__ __", "main", "_main_ __NOPE__ __"},
      {"'__WINDOW__'", "__VERSION__", "'__VERSION__'"},
      {"'__WINDOW__'", "it's \"a\\b\" `${x}`", "'it\\'s \\\"a\\\\b\\\" \\`\\${x}\\`'"},
      {"'__WINDOW__'", "a\nb\u2028c\x7f", "'a\\u000ab\\u2028c\\u007f'"},
      {"'__WINDOW__'", "caf\xC3", "'caf\uFFFD'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fill_bridge_template(c.text, "1.4.3", c.window), c.want) << c.text;
  }
}

// Main's download handler with a private home folder.
class MainDownloads : public AppWindows {
 protected:
  // The constructor runs before the inherited `SetUp`, so the private folders are in place before
  // the main window and its handlers exist.
  MainDownloads() {
    fs::create_directories(dir);
    // Copied into a string, because the pointer from `getenv` may not survive the `setenv` that
    // follows.
    if (const char* home = std::getenv("HOME")) old_home = home;
    ::setenv("HOME", dir.c_str(), 1);
    // The name is not `Downloads`, so a path under it can only come from the platform's answer and
    // not from the fallback in the home folder.
    f.user_folders.download = dir / "Fetched";
  }
  // The environment belongs to the whole process, so later tests need the old `HOME` back, or none
  // if there was none.
  ~MainDownloads() override {
    if (old_home) {
      ::setenv("HOME", old_home->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
    fs::remove_all(dir);
  }

  // Initialised before the constructor's body uses it. The process id keeps parallel runs apart.
  const fs::path dir = fs::temp_directory_path() / ("qm-dl-" + std::to_string(::getpid()));
  std::optional<std::string> old_home;
};

// The download handler: service only, into the Downloads folder the platform names.
TEST_F(MainDownloads, HandlerTakesServiceFilesIntoTheDownloadsFolder) {
  auto* view = main();
  EXPECT_EQ(view->simulate_download(1, "https://outside.example/x.pdf", "x.pdf", true),
            std::nullopt);
  // Only the last part of the suggested name is used: `../report.pdf` lands inside `Fetched` and
  // not beside it.
  EXPECT_EQ(
      view->simulate_download(2, "https://localhost/next/files/report.pdf", "../report.pdf", true),
      (dir / "Fetched/report.pdf").string());
  // Puts the first file in place, so the next download finds the name taken and gets ` (1)`.
  std::ofstream(dir / "Fetched/report.pdf") << "x";
  EXPECT_EQ(
      view->simulate_download(3, "https://localhost/next/files/report.pdf", "report.pdf", false),
      (dir / "Fetched/report (1).pdf").string());
  f.window_side.loop.run_pending();  // notices reach the desktop from the UI loop
  const auto shown = f.notifications.notices();
  // Three downloads give two notices: the refused one is not reported. The last argument of each
  // simulated download decides between complete and failed.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].title, "Download complete");
  EXPECT_EQ(shown[0].body, "report.pdf saved to Downloads");
  EXPECT_TRUE(shown[0].clickable);
  EXPECT_EQ(shown[1].title, "Download failed");
  EXPECT_EQ(shown[1].body, "The file could not be saved.");
  f.notifications.click(shown[0].id);
  // The click is handled on the loop as well, so the opener has nothing to show before this runs.
  f.window_side.loop.run_pending();
  ASSERT_EQ(f.opener.requests.size(), 1u);
  EXPECT_EQ(f.opener.requests[0].target, (dir / "Fetched/report.pdf").string());
}

// A blob is taken only when it is the service's own; a data: URL names no origin of the service,
// so it is refused like any outside download.
TEST_F(MainDownloads, BlobsOfTheServiceOnlyAndNoDataUrls) {
  // The origin inside a blob URL has to match in scheme, host and port: `http`, `outside.example`
  // and 8443 each break one of them. `null` is how browsers write an opaque origin, which matches
  // nothing.
  struct Case {
    std::string url;
    bool taken;
  } cases[] = {
      {"blob:https://localhost/6f1d4b2e-0c1a-4b7e-9d7a-1f2e3d4c5b6a", true},
      {"blob:https://outside.example/6f1d4b2e", false},
      {"blob:https://localhost:8443/6f1d4b2e", false},
      {"blob:http://localhost/6f1d4b2e", false},
      {"blob:qmapp://localhost/6f1d4b2e", false},
      {"blob:null/6f1d4b2e", false},
      {"data:application/pdf;base64,JVBERi0xLjQK", false},
      {"data:text/plain,hello", false},
      {"DATA:text/html,<script>1</script>", false},
  };
  // Each case gets an id of its own, which keeps the downloads apart.
  std::uint64_t id = 0;
  for (const Case& c : cases) {
    const auto chosen = main()->simulate_download(++id, c.url, "export.csv", true);
    EXPECT_EQ(chosen.has_value(), c.taken) << c.url;
    if (chosen) {
      EXPECT_EQ(fs::path(*chosen).parent_path(), dir / "Fetched") << c.url;
    }
  }
}

// Without the desktop's Downloads folder, "Downloads" in the home folder, made when missing; when
// that cannot be made (or there is no usable home), the temporary folder.
TEST_F(MainDownloads, FolderFallsBackToHomeThenToTheTemporaryFolder) {
  // The platform now names no folder, so the choice falls to `HOME`, which still points to the
  // private folder.
  f.user_folders.download = std::nullopt;
  const std::string url = "https://localhost/next/files/report.pdf";
  EXPECT_EQ(main()->simulate_download(1, url, "report.pdf", true),
            (dir / "Downloads/report.pdf").string());
  EXPECT_TRUE(fs::is_directory(dir / "Downloads"));

  // No home, a relative one, and one that is a regular file, under which no folder can be made.
  struct Case {
    std::optional<std::string> home;
  } cases[] = {{std::nullopt}, {"relative/home"}, {(dir / "blocked").string()}};
  std::ofstream(dir / "blocked") << "a file where the home folder should be";
  // Id 1 was used by the download above, so counting goes on from there.
  std::uint64_t id = 1;
  for (const Case& c : cases) {
    if (c.home) {
      ::setenv("HOME", c.home->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
    const auto chosen = main()->simulate_download(++id, url, "report.pdf", true);
    ASSERT_TRUE(chosen) << c.home.value_or("(unset)");
    // Only the folder is compared: the shared temporary folder may already hold a `report.pdf`,
    // and the chosen name would then differ.
    EXPECT_EQ(fs::path(*chosen).parent_path(), fs::temp_directory_path())
        << c.home.value_or("(unset)");
  }
}

}  // namespace
}  // namespace qm::shell
