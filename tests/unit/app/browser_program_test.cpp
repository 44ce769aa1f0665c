// The browser as the program builds it: its command rows, the faces it hands out and its tabs'
// content filters, all on one browser.
#include "browser/browser_program.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "../browser/browser_fixture.h"
#include "browser/commands/command_table.h"
#include "browser/model/browser.h"
#include "browser/model/labels.h"
#include "browser/opening/browser_windows.h"
#include "browser/tabs/tabs.h"
#include "config/app_context.h"
#include "core/commands/executor.h"
#include "core/commands/registry.h"
#include "docs/api/docs_runtime.h"
#include "offline/api/offline_runtime.h"
#include "platform/fake/fake_facilities.h"
#include "services/notices/notices.h"
#include "support/fake_content_filters.h"
#include "support/fake_shields.h"
#include "util/worker_pool.h"

namespace qm::browser {
namespace {

// Runs whatever it is given inline on the calling thread. The registry needs an executor to be
// built, though the test that uses this one registers rows and does not invoke them.
class NowExecutor final : public core::Executor {
 public:
  void run_on_ui(std::function<void()> fn) override { fn(); }
  void spawn_task(std::function<void()> fn) override { fn(); }
  void spawn_blocking(std::function<void()> fn) override { fn(); }
};

// Keeps what the browser hands to the shell.
class RecordingShell final : public BrowserShellActions {
 public:
  std::vector<std::string> chrome_init_scripts(const std::string& label) override {
    return {"/* bridge of " + label + " */"};
  }
  void open_signin() override { calls.push_back("signin"); }
  util::Status open_url_external(const util::Url& url) override {
    calls.push_back(url.href());
    return {};
  }
  std::string window_list_json() override { return "[]"; }
  void refresh_window_list() override { calls.push_back("refresh"); }
  std::vector<std::string> calls;
};

class BrowserProgramTest : public ::testing::Test {
 protected:
  Browser& record() { return program.ui().browser; }

  // The order of these members matters: `app` is built from `f` and `context`, and `program` from
  // everything above it. Being last, `program` is also destroyed first, while the fakes it was
  // given still exist.
  platform::fake::Facilities f;
  config::AppContext context = config::build_context(config::builtin_assets());
  core::App app{f.platform, context, util::WorkerPool::global()};
  services::Notices notices;
  offline::PlaceholderOfflineRuntime gate;
  qm::testing::FakeShields shields;
  qm::testing::FakeContentFilters filters;
  docs::PlaceholderDocsRuntime docs;
  RecordingShell shell;
  testing::BrowserFixture files;
  BrowserProgram program{
      {app, notices, gate, shields, filters, docs, shell, files.dir.path() / "browser"}};
};

TEST_F(BrowserProgramTest, ItsCommandRowsRegisterOnce) {
  NowExecutor executor;
  core::CommandRegistry registry(executor);
  ASSERT_TRUE(registry.add(command_rows(program.commands())));
  const std::vector<std::string> names = registry.command_names();
  for (const char* name : {"browser_chrome", "browser_page"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  // The same rows a second time hold names that are already taken, and add() reports that by
  // answering false.
  EXPECT_FALSE(registry.add(command_rows(program.commands()))) << "a name taken twice";
}

TEST_F(BrowserProgramTest, TheFacesActOnOneBrowser) {
  // The session gate's stand-in lets every opener through at once.
  program.hand_over().open_browser_main(std::nullopt, "https://news.test/a");
  const std::vector<std::string> windows = browser_window_labels(app);
  ASSERT_EQ(windows.size(), 1u);
  const std::vector<std::string> tabs = all_tab_labels(record());
  ASSERT_EQ(tabs.size(), 1u);
  EXPECT_EQ(tab_url(record(), tabs[0]), "https://news.test/a");
  // The answer has three values: false for an ordinary window, true for a private one and nullopt
  // for a label with no window behind it, such as "browser-99".
  EXPECT_EQ(program.shell_service().window_private(windows[0]), false);
  EXPECT_EQ(program.shell_service().window_private("browser-99"), std::nullopt);
  // The chrome view carries the shell's bridge.
  EXPECT_TRUE(program.ui().outside.chrome_init_scripts("bchrome-1").at(0).find("bchrome-1") !=
              std::string::npos);

  // A private window through the same entry point; its window event reaches the browser.
  program.hand_over().open_browser_main(true, std::nullopt);
  ASSERT_EQ(browser_window_labels(app).size(), 2u);
  EXPECT_TRUE(program.runtime().open_at_login(app) == false);
  // The label that differs from windows[0] is the private window just opened, so the checks below
  // run for that one alone.
  for (const std::string& label : browser_window_labels(app)) {
    if (label == windows[0]) continue;
    EXPECT_EQ(program.shell_service().window_private(label), true);
    platform::WindowEvent destroyed(platform::WindowEvent::Kind::destroyed);
    // The test destroys the fake window and then passes the event on by hand. After that the label
    // has to be unknown again, which shows as nullopt and not as false.
    f.platform.windows.window(label)->destroy();
    program.on_window_event(label, destroyed);
    EXPECT_EQ(program.shell_service().window_private(label), std::nullopt);
  }
}

TEST_F(BrowserProgramTest, NewCompiledListsReachTheOpenTabs) {
  program.hand_over().open_browser_main(std::nullopt, "https://news.test/");
  const std::vector<std::string> tabs = all_tab_labels(record());
  ASSERT_EQ(tabs.size(), 1u);
  // Looks the view up afresh at each call, so the same expression shows the filters before and
  // after the change.
  const auto ids = [&] { return f.window_side.windows.fake_view(tabs[0])->content_filters; };
  EXPECT_EQ(ids(), (std::vector<std::string>{"g1-network", "g1-cosmetic"}));
  // Only the prefix of the filter names changes here. The tab is not reloaded or navigated, so the
  // new names can reach it only through the browser passing the change on to open tabs.
  filters.change("g2-");
  EXPECT_EQ(ids(), (std::vector<std::string>{"g2-network", "g2-cosmetic"}));
}

TEST_F(BrowserProgramTest, AWindowsChromeStateGoesOutOncePerLoopTurn) {
  program.hand_over().open_browser_main(std::nullopt, "https://news.test/");
  const std::string window = browser_window_labels(app).at(0);
  platform::fake::WebView* chrome = f.window_side.windows.fake_view(*chrome_label(window));
  ASSERT_NE(chrome, nullptr);
  // Opening the window may itself have queued work on the loop. Draining it first keeps those
  // pushes out of the count taken below.
  f.window_side.loop.run_pending();
  // Counts the scripts run in the chrome view that start with the state call, leaving out any
  // others the view was given.
  const auto pushes = [&] {
    return std::count_if(chrome->evals.begin(), chrome->evals.end(), [](const std::string& e) {
      return e.starts_with("window.__B&&window.__B.state(");
    });
  };
  // The checks compare with this count and not with zero, because opening the window may already
  // have pushed state. Three requests in one turn then give before + 1, and one more request in a
  // later turn gives before + 2.
  const auto before = pushes();
  for (int i = 0; i < 3; ++i) record().env.host.push_chrome_state(record(), window);
  EXPECT_EQ(pushes(), before) << "nothing before the turn ends";
  // Holds already while the push itself is still waiting for the loop.
  EXPECT_TRUE(record().session_dirty);
  f.window_side.loop.run_pending();
  EXPECT_EQ(pushes(), before + 1);
  // A change after the push is pushed again at the end of its own turn.
  record().env.host.push_chrome_state(record(), window);
  f.window_side.loop.run_pending();
  EXPECT_EQ(pushes(), before + 2);
}

}  // namespace
}  // namespace qm::browser
