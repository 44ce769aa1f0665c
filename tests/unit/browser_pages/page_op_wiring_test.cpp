#include "browser/pageops/page_op_actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "browser/downloads/refresh_pages.h"
#include "browser/remote/user_agent.h"
#include "browser/tabs/tabs.h"
#include "config/app_context.h"
#include "offline/api/offline_runtime.h"
#include "pages_fixture.h"
#include "platform/fake/fake_facilities.h"
#include "services/notices/notices.h"
#include "support/http_server.h"
#include "support/run_until.h"
#include "util/worker_pool.h"

namespace qm::browser::testing {
namespace {

using qm::testing::TestHttpServer;
using qm::testing::TestRequest;
using qm::testing::TestResponse;

// The page ops as the program wires them, on the fake platform, against a local service. Each
// op runs on a thread of its own as on the command's blocking pool, while the test's thread is
// the UI thread and runs what the op posts.
class PageOpWiring : public ::testing::Test {
 protected:
  // Answers one lists version and keeps what reaches the entry point, and on which thread.
  struct RecordingLinks final : PageOpLinks {
    explicit RecordingLinks(platform::EventLoop& loop) : loop(loop) {}
    std::string lists_version() override { return "2026121600"; }
    void ask_open_external(const util::Url& url) override { asked.push_back(url.href()); }
    void import_done_main(const std::vector<std::string>& urls) override {
      opened = urls;
      on_ui = loop.is_ui_thread();
    }
    platform::EventLoop& loop;
    std::vector<std::string> asked;
    std::vector<std::string> opened;
    bool on_ui = false;
  };
  PageOpContext context() {
    return {.browser = *pages.browser,
            .import_tools = pages.tools,
            .host = host,
            .tab_label = "btab-1-2",
            .window_label = "browser-1",
            .is_private = false};
  }
  // Runs the op off the UI thread and serves the UI thread until it has answered.
  core::Answer call_off_ui(PageOpContext& c, const std::string& op, const Json& args = nullptr) {
    core::Answer answer;
    std::atomic<bool> done{false};
    std::thread worker([&] {
      answer = pages.call(c, op, args);
      done = true;
    });
    serve_ui_until([&] { return done.load(); });
    worker.join();
    return answer;
  }
  template <class Cond>
  void serve_ui_until(Cond cond) {
    const auto turn = [&] { return f.window_side.loop.run_pending(); };
    qm::testing::run_until(cond, turn, std::chrono::seconds(10));
    f.window_side.loop.run_pending();
  }

  platform::fake::Facilities f;
  config::AppContext app_context = config::build_context(config::builtin_assets());
  services::Notices notices;
  core::App app{f.platform, app_context, util::WorkerPool::global()};
  // The service the browser's record names.
  std::function<TestResponse(const TestRequest&)> service = [](const TestRequest&) {
    return TestResponse{404, {}, "", {}, {}};
  };
  TestHttpServer server{[this](const TestRequest& r) { return service(r); }};
  PagesFixture pages;
  bool on_service = [this] {
    BrowserEnv e = pages.files.env();
    pages.files.host.key = [] { return std::optional(test_key()); };
    e.service_origin = server.url("");
    pages.browser = std::make_unique<Browser>(std::move(e));
    pages.browser->windows.lock()->emplace("browser-1", window_with(1, {"about:blank"}));
    return true;
  }();
  offline::PlaceholderOfflineRuntime gate;
  NoBrowserOutside outside;
  NoTabEvents tab_events;
  NoMenuBars menus;
  BrowserUi ui{app, *pages.browser, gate, outside, tab_events, menus};
  RecordingLinks links{f.window_side.loop};
  ProgramPageOpHost host{app, notices, [this]() -> BrowserUi& { return ui; }, links};
};

TEST_F(PageOpWiring, NewtabAndSourceAskTheNetwork) {
  service = [](const TestRequest& r) -> TestResponse {
    if (r.path() == "/v1/hero") return {200, {}, R"({"src":"/pic.jpg","title":"Hills"})", {}, {}};
    if (r.path() == "/v1/today") return {200, {}, R"({"picks":[{"title":"Pick"}]})", {}, {}};
    return {404, {}, "<p>gone</p>", {}, {}};
  };
  PageOpContext c = context();

  Json newtab = PagesFixture::value(call_off_ui(c, "newtab"));
  EXPECT_EQ(newtab["hero"]["src"], server.url("/pic.jpg"));
  EXPECT_EQ(newtab["hero"]["title"], "Hills");
  EXPECT_EQ(newtab["today"], Json({{"title", "Pick"}}));
  // The source of an error page is its body.
  EXPECT_EQ(call_off_ui(c, "source", {{"url", server.url("/missing")}}),
            core::Answer::json(R"({"text":"<p>gone</p>"})"));

  const std::vector<TestRequest> seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].path(), "/v1/hero");
  EXPECT_EQ(seen[1].path(), "/v1/today");
  EXPECT_EQ(seen[2].header("user-agent"), kDesktopUserAgent);
}

// An import's tabs go to the entry point on the UI thread; the settings page reads the shields'
// version.
TEST_F(PageOpWiring, ImportTabsReachTheEntryPoint) {
  ImportResult result{"Chrome", {}, {}, {"https://a.test/", "https://b.test/"}, std::nullopt};
  pages.tools.results.emplace("chrome", result);
  PageOpContext c = context();

  EXPECT_TRUE(call_off_ui(c, "import", {{"id", "chrome"}}).ok);
  serve_ui_until([&] { return !links.opened.empty(); });
  EXPECT_EQ(links.opened, (std::vector<std::string>{"https://a.test/", "https://b.test/"}));
  EXPECT_TRUE(links.on_ui);
  EXPECT_EQ(PagesFixture::value(call_off_ui(c, "settings"))["lists"], "2026121600");
}

// A retry started from the downloads page sends the main web view's cookies for the file's URL,
// then notifies and refreshes the open downloads page on the UI thread.
TEST_F(PageOpWiring, DownloadRetryUsesTheMainStoreAndRefreshesThePage) {
  const std::string body(3000, 'x');
  service = [&](const TestRequest&) { return TestResponse{200, {}, body, {}, {}}; };
  platform::Window* main = f.window_side.windows.create_window({.label = "main"});
  ASSERT_NE(main, nullptr);
  platform::WebViewOptions main_view;
  main_view.label = "main";
  main->add_web_view(main_view);
  platform::Cookie cookie;
  cookie.name = "sid";
  cookie.value = "7";
  cookie.domain = "127.0.0.1";
  f.window_side.windows.fake_view("main")->set_cookie(cookie);
  platform::Window* window = f.window_side.windows.create_window({.label = "browser-1"});
  platform::WebViewOptions page_view;
  page_view.label = "btab-1-2";
  window->add_web_view(page_view);
  pages.browser->windows.lock()->at("browser-1").tabs.front().url =
      "qmapp://localhost/browser/downloads.html";
  const std::string path = (pages.files.dir.path() / "file.bin").string();
  std::ofstream(path) << "partial";
  *pages.browser->downloads.lock() = {download("1", server.url("/file.bin"), "failed", path)};
  PageOpContext c = context();

  EXPECT_EQ(call_off_ui(c, "download_retry", {{"id", "1"}}),
            core::Answer::json(R"({"started":true})"));
  // The retry refreshes the page when it starts and, as its last step, when it has ended.
  const auto refreshes = [&] {
    const std::vector<std::string>& evals = f.window_side.windows.fake_view("btab-1-2")->evals;
    return std::count(evals.begin(), evals.end(), std::string(kDownloadsPageRefresh));
  };
  serve_ui_until([&] { return refreshes() == 2 && !f.notifications.notices().empty(); });

  EXPECT_EQ(pages.browser->downloads.copy().front().state, "done");
  EXPECT_EQ(qm::testing::read_file(path), body);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("cookie"), "sid=7");
  EXPECT_EQ(server.requests()[0].header("range"), "bytes=7-");
  ASSERT_EQ(f.notifications.notices().size(), 1u);
  EXPECT_EQ(f.notifications.notices()[0].body, "file.bin saved to Downloads");
  EXPECT_EQ(refreshes(), 2);
}

}  // namespace
}  // namespace qm::browser::testing
