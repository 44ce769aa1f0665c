// The shell's tray, menu routing, shortcuts and window list against the real backend: the tray
// host is tools/sni-watcher, other key grabs come from tools/key-grabber, notices go to the
// notification stand-in, and openbox manages the windows.
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "browser/api/browser_shell_service.h"
#include "config/app_context.h"
#include "config/asset_table.h"
#include "core/app.h"
#include "platform/fake/fake_facilities.h"
#include "platform/gtk/dbus/notifications.h"
#include "platform/gtk/desktop/autostart.h"
#include "platform/gtk/platform.h"
#include "platform/gtk/shortcuts/global_shortcuts.h"
#include "platform/gtk/tray/status_notifier.h"
#include "platform/platform.h"
#include "services/notices/notices.h"
#include "session.h"
#include "shell/settings/shared.h"
#include "shell/settings/shell_app.h"
#include "shell/shortcuts/shortcuts.h"
#include "shell/tray/app_tray.h"
#include "shell/tray/shell_links.h"
#include "shell/tray/window_list.h"
#include "support/golden_tray_menu.h"
#include "util/worker_pool.h"

namespace qm::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::Child;
using test::spin_until;

// Created once in main() and shared by the fixtures; main() also resets it before returning.
std::unique_ptr<platform::gtk::Platform> g_platform;

// Uses the session's folder when QM_SESSION_ROOT is set, otherwise the system's temporary folder.
fs::path session_root() {
  const char* root = std::getenv("QM_SESSION_ROOT");
  return root ? fs::path(root) : fs::temp_directory_path();
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Built on the first call and kept until the process ends, so it outlives each fixture that refers
// to it.
const config::AppContext& test_context() {
  static const config::AppContext context = [] {
    auto c = config::build_context(config::builtin_assets());
    // The icon comes from the source tree, and its PNG bytes are stored undecoded.
    const std::string png = read_file(fs::path(QM_SOURCE_DIR) / "icons" / "32x32.png");
    c.default_window_icon = std::vector<std::uint8_t>(png.begin(), png.end());
    return c;
  }();
  return context;
}

// Every facility the tray reaches is the real one; the others are fakes it never touches.
struct Facilities {
  // The members below are built in order: identity comes before the notifications and autostart
  // made from it, and platform comes last because it draws on the others.
  explicit Facilities(platform::gtk::Platform& p) : window_side(p) {}
  platform::gtk::Platform& window_side;
  platform::fake::FakeDialogs dialogs;
  platform::fake::FakeClipboard clipboard;
  platform::fake::FakeOpener opener;
  platform::fake::FakeCredentialStore credentials;
  platform::DesktopIdentity identity = config::desktop_identity(test_context().config);
  platform::gtk::DbusNotifications notifications{platform::gtk::notification_identity(identity)};
  platform::gtk::XdgAutostart autostart{identity, "/usr/bin/quillmark"};
  platform::fake::FakeSingleInstance single_instance;
  platform::fake::FakeDeepLinks deep_links;
  platform::gtk::StatusNotifierTrayFactory trays;
  platform::fake::FakeUserFolders user_folders;
  std::unique_ptr<platform::GlobalShortcuts> shortcuts =
      platform::gtk::create_x11_global_shortcuts();
  platform::Platform platform{
      window_side.loop, window_side.windows, window_side.web, dialogs,         clipboard,  opener,
      credentials,      notifications,       autostart,       single_instance, deep_links, trays,
      *shortcuts,       user_folders};
};

// Stands in for the browser part. It knows one window, browser-1, which is not private; for
// another label it gives no value.
struct KnownBrowser : browser::BrowserShellService {
  bool browser_menu_command(core::App&, const std::string&) override { return false; }
  std::optional<bool> window_private(const std::string& label) override {
    if (label == "browser-1") return false;
    return std::nullopt;
  }
};

// Runs the watcher tool as a process of its own and returns its exit code, so that clicks reach
// the tray from outside the program.
int watcher(const std::vector<std::string>& args) {
  std::vector<std::string> argv{SNI_WATCHER};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::run(argv);
}

// A failed run gives null. Output that is not JSON gives a discarded value instead of an
// exception.
json dump() {
  std::string out;
  if (test::run({SNI_WATCHER, "dump"}, &out) != 0) return json();
  return json::parse(out, nullptr, false);
}

// One entry of the live menu as a person reads it.
std::string describe(const json& node) {
  // A menu item may leave out properties that have their default value, so each is read with that
  // default: without "enabled" the entry counts as enabled.
  const json& p = node["properties"];
  if (p.value("type", "") == "separator") return "---";
  std::string text = p.value("label", "");
  if (!p.value("enabled", true)) text += " [disabled]";
  // An entry that can be toggled but is off reads "Start at login [ ]"; one without a toggle-type
  // gets no mark.
  if (p.contains("toggle-type")) text += p.value("toggle-state", 0) == 1 ? " [x]" : " [ ]";
  if (p.value("children-display", "") == "submenu") text += " >";
  return text;
}

// Takes the top level only; a submenu shows as a single entry ending in " >".
std::vector<std::string> live_menu(const json& layout) {
  std::vector<std::string> out;
  for (const auto& child : layout["children"]) out.push_back(describe(child));
  return out;
}

// The submenu "Open windows" as the host shows it: its text, then its entries.
std::vector<std::string> live_windows_submenu() {
  json d = dump();
  if (d.is_null()) return {};
  // Separators count as entries too, and this submenu is the seventh, hence index 6.
  const json& node = d["menu"]["layout"]["children"][6];
  std::vector<std::string> out = {describe(node)};
  for (const auto& child : node["children"]) out.push_back(describe(child));
  return out;
}

// Reads the record afresh on each call. Without QM_NOTICE_RECORD the list is empty.
std::vector<json> notices() {
  const char* path = std::getenv("QM_NOTICE_RECORD");
  std::vector<json> out;
  if (!path) return out;
  std::istringstream lines(read_file(path));
  for (std::string line; std::getline(lines, line);) out.push_back(json::parse(line));
  return out;
}

class ShellTray : public ::testing::Test {
 protected:
  ShellTray() {
    ShellLinks links;
    links.browser = &browser;
    shared.settings_path = settings_path;
    // Removed so that whatever a test later reads from this file was written during that test.
    fs::remove(settings_path);
    install_shell_links(shared, std::move(links));
  }
  ~ShellTray() override {
    for (const auto& label : made_) {
      // Looked up by label, because a window may already be gone by now.
      if (auto* w = g_platform->windows.window(label)) w->destroy();
    }
    // Lets the loop work off the closing while the links are still installed.
    test::spin_for(0.2);
    // The links hold a pointer to browser, which is destroyed after this body has run.
    install_shell_links(shared, {});
  }
  void SetUp() override {
    // The host has to be running before the tray is built, so that there is something to show it.
    ASSERT_TRUE(serve.wait_line("ready"));
    ASSERT_TRUE(build_tray(app, shared.settings).ok());
    // The host may take up the tray only after some turns of the loop, and the tests need it there
    // to click on. shared.tray is read under its lock.
    ASSERT_TRUE(spin_until([&] {
      std::lock_guard lock(shared.tray_lock);
      return shared.tray->available();
    }));
  }

  // Remembers the label so that the destructor closes the window if the test does not.
  platform::Window& make_window(const std::string& label, const std::string& title) {
    platform::WindowOptions options;
    options.label = label;
    options.title = title;
    options.size = {420, 300};
    platform::Window* w = g_platform->windows.create_window(options);
    EXPECT_TRUE(w) << label;
    made_.push_back(label);
    return *w;
  }

  const fs::path settings_path = session_root() / "data" / "settings.json";
  KnownBrowser browser;
  Child serve{{SNI_WATCHER, "serve"}};
  Facilities f{*g_platform};
  Shared shared;
  services::Notices app_notices;
  util::WorkerPool pool{util::WorkerPool::Options{2, 4, std::chrono::seconds(1)}};
  ShellApp app{{f.platform, test_context(), pool}, shared, app_notices};

 private:
  std::vector<std::string> made_;
};

TEST_F(ShellTray, TheHostSeesTheItemAndTheWholeMenu) {
  json d = dump();
  ASSERT_FALSE(d.is_null());
  EXPECT_EQ(d["item"]["Id"], "main");
  EXPECT_EQ(d["item"]["ToolTip"][2], "Quillmark");
  EXPECT_EQ(d["item"]["ItemIsMenu"], false) << "a left click is the icon's, not the menu's";
  EXPECT_FALSE(d["item"]["IconPixmap"].empty());
  // Text, marks and order of the top level are all compared with the golden list.
  std::vector<std::string> expected;
  for (const auto& entry : qm::testing::golden_tray_menu()) expected.push_back(entry.shown);
  EXPECT_EQ(live_menu(d["menu"]["layout"]), expected);

  // Start at login from the host's menu: the entry is written and the mark follows it.
  EXPECT_EQ(watcher({"click", "Start at login"}), 0);
  EXPECT_TRUE(fs::exists(f.autostart.entry_path()));
  // The index counts separators as well. The quick compose and quick expense entries follow at 18
  // and 19.
  EXPECT_EQ(live_menu(dump()["menu"]["layout"])[17], "Start at login [x]");
  // The second click has to take the entry file away again.
  EXPECT_EQ(watcher({"click", "Start at login"}), 0);
  EXPECT_FALSE(fs::exists(f.autostart.entry_path()));
  EXPECT_EQ(live_menu(dump()["menu"]["layout"])[17], "Start at login [ ]");
}

TEST_F(ShellTray, ALeftClickTogglesTheMainWindow) {
  platform::Window& main = make_window("main", "Quillmark");
  // Starts from a visible and focused window, so that the first click has to hide it and the
  // second to bring it back.
  main.focus();
  ASSERT_TRUE(spin_until([&] { return main.is_visible() && main.is_focused(); }));
  EXPECT_EQ(watcher({"activate", "5", "5"}), 0);
  EXPECT_TRUE(spin_until([&] { return !main.is_visible(); }, 10));
  EXPECT_EQ(watcher({"activate", "5", "5"}), 0);
  EXPECT_TRUE(spin_until([&] { return main.is_visible() && main.is_focused(); }, 10));
  // The menu request is the host's business: the window stays.
  EXPECT_EQ(watcher({"context-menu", "5", "5"}), 0);
  // No change is expected, so there is no condition to wait for; the pause gives an unwanted
  // toggle time to show.
  test::spin_for(0.3);
  EXPECT_TRUE(main.is_visible());
}

TEST_F(ShellTray, QuickExpenseKeyReachesTheShortcutHandler) {
  std::vector<std::string> seen;
  // Installed before the key is registered. It notes each event and then passes it on to the
  // shell's own handler.
  f.shortcuts->set_handler([&](const platform::KeyCombo& shortcut, platform::ShortcutState state) {
    seen.push_back(platform::key_combo_text(shortcut) +
                   (state == platform::ShortcutState::pressed ? " down" : " up"));
    on_global_shortcut(app, shortcut, state);
  });
  register_shortcuts_at_start(app, shared.settings);
  // xdotool sends the key through the X server, so it reaches the program by way of its grab, as
  // one press and one release.
  ASSERT_EQ(test::run({"xdotool", "key", "ctrl+shift+e"}), 0);
  EXPECT_TRUE(spin_until([&] { return seen.size() == 2; }, 5));
  EXPECT_EQ(seen, (std::vector<std::string>{"Ctrl+Shift+E down", "Ctrl+Shift+E up"}));
  // Turned off from the tray, the key goes back to the display.
  EXPECT_EQ(watcher({"click", "Quick expense shortcut (Ctrl+Shift+E)"}), 0);
  EXPECT_EQ(live_menu(dump()["menu"]["layout"])[19], "Quick expense shortcut (Ctrl+Shift+E) [ ]");
  // X lets only one client grab a given key combination, so the grabber can succeed only once the
  // program has let go of it.
  Child grabber({KEY_GRABBER, "e", "ctrl", "shift"});
  EXPECT_TRUE(grabber.wait_line("grabbed"));
  // One click writes the whole set of settings, not only the one that changed.
  EXPECT_EQ(read_file(settings_path),
            "{\n  \"quick_compose_shortcut\": false,\n  \"quick_expense_shortcut\": false,\n"
            "  \"doc_tabs\": false\n}");
}

TEST_F(ShellTray, AKeyTakenByAnotherClientIsUnavailable) {
  // The other client takes the key first, so the program's own grab has to fail.
  Child grabber({KEY_GRABBER, "n", "ctrl", "alt"});
  ASSERT_TRUE(grabber.wait_line("grabbed"));
  // Earlier tests may have left notices in the record, so only its growth counts.
  const auto before = notices().size();
  EXPECT_EQ(watcher({"click", "Quick compose shortcut (Ctrl+Alt+N)"}), 0);
  ASSERT_TRUE(spin_until([&] { return notices().size() > before; }, 10));
  const json notice = notices().back();
  EXPECT_EQ(notice["summary"], "Shortcut unavailable");
  EXPECT_EQ(notice["body"],
            "CommandOrControl+Alt+N is in use by another app (Ctrl+Alt+N is grabbed by another X "
            "client).");
  EXPECT_EQ(live_menu(dump()["menu"]["layout"])[18], "Quick compose shortcut (Ctrl+Alt+N) [ ]");
  // The failed grab leaves the setting off in memory, as it does in the menu above and in the file
  // below.
  EXPECT_FALSE(shared.settings.quick_compose_shortcut);
  EXPECT_NE(read_file(settings_path).find("\"quick_compose_shortcut\": false"), std::string::npos);
}

TEST_F(ShellTray, OpenWindowsFollowTheWindowsAndTheirState) {
  const platform::TimerId timer = start_window_list_thread(app);
  // The main page's window pill, played by a small stand-in object.
  platform::Window& main = make_window("main", "Quillmark");
  platform::WebView* view = main.add_web_view({.label = "main", .url = "about:blank"});
  ASSERT_TRUE(view);
  bool pill_ready = false;
  ASSERT_TRUE(spin_until(
      [&] {
        view->eval("window.__QUILLMARK_WINDOWS__={last:null,set(l){this.last=l}};true",
                   [&](const std::optional<std::string>& r) { pill_ready = r && *r == "true"; });
        test::spin_for(0.2);
        return pill_ready;
      },
      60));
  // Reads the list the page was last given. JSON.stringify turns it into a string and the
  // evaluation's result is JSON as well, so the value returned here is a string that has to be
  // parsed once more. An evaluation without an answer gives null.
  auto pill = [&] {
    std::optional<std::string> got;
    bool done = false;
    view->eval("JSON.stringify(window.__QUILLMARK_WINDOWS__.last)",
               [&](const std::optional<std::string>& r) {
                 got = r;
                 done = true;
               });
    spin_until([&] { return done; }, 10);
    return got ? json::parse(*got, nullptr, false) : json();
  };

  // The menu drops the part of the title after the dash, so this one becomes "Document: Plan". The
  // main window is not listed, which makes the count 2 with three windows open.
  platform::Window& doc = make_window("doc-1", "Plan \u2014 Quillmark Docs");
  make_window("browser-1", "News \u2014 Quillmark Browser");
  const std::vector<std::string> both = {"Open windows (2) >", "Document: Plan", "Browser: News"};
  EXPECT_TRUE(spin_until([&] { return live_windows_submenu() == both; }, 10));
  // Compared again outside the wait, so that a failure prints both lists.
  EXPECT_EQ(live_windows_submenu(), both);
  json page;
  EXPECT_TRUE(spin_until(
      [&] {
        page = pill();
        // Before the first update the inner text is "null", whose count does not equal 2, so the
        // wait goes on.
        return page.is_string() && json::parse(page.get<std::string>())["count"] == 2;
      },
      10));

  // Minimising alters neither the titles nor the number of windows, so the update below must come
  // from the window's state.
  doc.minimize();
  const std::vector<std::string> minimised = {"Open windows (2) >", "Document: Plan (minimised)",
                                              "Browser: News"};
  EXPECT_TRUE(spin_until([&] { return live_windows_submenu() == minimised; }, 10));
  EXPECT_EQ(live_windows_submenu(), minimised);
  EXPECT_TRUE(spin_until(
      [&] {
        page = pill();
        if (!page.is_string()) return false;
        json list = json::parse(page.get<std::string>());
        // The document comes first in the page's list, as it does in the menu.
        return list["windows"][0]["id"] == "doc-1" && list["windows"][0]["minimized"] == true;
      },
      10))
      << page;

  // Chosen in the tray, the document comes back.
  EXPECT_EQ(watcher({"click", "Document: Plan (minimised)"}), 0);
  EXPECT_TRUE(spin_until([&] { return !doc.is_minimized() && doc.is_visible(); }, 10));
  // The timer sits on the shared loop and works on this fixture's app, so it has to end before the
  // fixture does.
  g_platform->loop.cancel_timer(timer);
}

}  // namespace
}  // namespace qm::shell

// The tests need a main() of their own because the platform has to exist before the first fixture
// is built and must be closed after the last one.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  namespace fs = std::filesystem;
  const fs::path root = qm::shell::session_root();
  qm::shell::g_platform =
      qm::platform::gtk::Platform::create((root / "webdata").string(), (root / "cache").string());
  // Without a platform the run ends with exit code 1 before a test starts, so a missing display
  // counts as a failure.
  if (!qm::shell::g_platform) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  int rc = RUN_ALL_TESTS();
  // Closed here and not among the statics at exit, when objects it relies on may already be gone.
  qm::shell::g_platform.reset();
  return rc;
}
