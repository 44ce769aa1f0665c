/*
 * Drives document windows on a fake platform: building them, choosing the page they load, probing
 * the service, retrying failed loads, judging navigations and sending messages to pages. The
 * Windows fixture gives a DocWindowHost fakes that note what it asks for, and the tests read those
 * notes afterwards. Back-off runs against a clock that does not wait. The probe loops are run
 * directly on the test's thread in some tests and on threads of the host's own in others. What
 * those threads do to a view shows once the test runs the fake main loop, so run_pending comes
 * before a check of addresses or messages.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include <deque>
#include <nlohmann/json.hpp>

#include "docs/opening/doc_opener.h"
#include "docs/page/doc_script.h"
#include "docs/page/page_commands.h"
#include "docs/print/print_windows.h"
#include "docs/windows/doc_window_host.h"
#include "docs/windows/http_health_check.h"
#include "docs/windows/page_messages.h"
#include "platform/fake/fake_facilities.h"
#include "support/http_server.h"
#include "support/run_until.h"
#include "support/test_files.h"
#include "util/crypto.h"

namespace qm::docs {
namespace {

// Sleeps are noted, not waited; `close_on_sleep` closes the document during the n-th sleep.
struct NotedClock final : util::StoppableClock {
  // Returns at once, and false once stopped, which the probe loops take as the order to end.
  // on_sleep gets a count that starts at 1 and runs with the mutex held, so it must not lock this
  // clock's mutex again.
  bool sleep_for(std::chrono::milliseconds d) override {
    std::lock_guard lock(mutex);
    sleeps.push_back(d);
    if (on_sleep) on_sleep(sleeps.size());
    return !stopped;
  }
  void stop() override { stopped = true; }
  std::mutex mutex;
  std::vector<std::chrono::milliseconds> sleeps;
  std::function<void(std::size_t)> on_sleep;
  std::atomic<bool> stopped{false};
};

// Gives the listed answers in order and true once they are used up, so a retry loop ends by
// itself. With {false} the first probe fails and the second succeeds.
struct ScriptedHealth final : HealthCheck {
  bool reachable() override {
    std::lock_guard lock(mutex);
    ++asked;
    if (answers.empty()) return true;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
  std::mutex mutex;
  std::deque<bool> answers;
  // Atomic because tests read and reset it without taking the mutex.
  std::atomic<int> asked{0};
};

// Notes both loops in one log: "go" and "retry n" come from the server route, "online" and
// "offline" from the watch. The log needs the mutex while a probe thread may still write to it.
struct RecordingSink final : ServerRouteSink {
  // The label is ignored: one flag opens or closes every document of this sink.
  bool is_open(const std::string&) override { return open; }
  void service_reachable(const std::string& label) override {
    std::lock_guard lock(mutex);
    log.push_back("go " + label);
    ++events;
  }
  void service_unreachable(const std::string&, int retry_s) override {
    std::lock_guard lock(mutex);
    log.push_back("retry " + std::to_string(retry_s));
    ++events;
  }
  void service_answered(const std::string&, bool reachable) override {
    std::lock_guard lock(mutex);
    log.push_back(reachable ? "online" : "offline");
    ++events;
  }
  std::atomic<bool> open{true};
  std::atomic<int> events{0};  // what another thread may read
  std::mutex mutex;
  std::vector<std::string> log;
};

TEST(ServerRoute, RetriesDoubleToThirtyThenGo) {
  RecordingSink sink;
  ScriptedHealth health;
  // Six failures double the wait from 2 s to 16 s, then 32 is cut to 30 and stays there. The
  // seventh answer ends the loop.
  health.answers = {false, false, false, false, false, false, true};
  NotedClock clock;
  run_server_route("doc-0", sink, health, clock);
  EXPECT_EQ(sink.log, (std::vector<std::string>{"retry 2", "retry 4", "retry 8", "retry 16",
                                                "retry 30", "retry 30", "go doc-0"}));
  using std::chrono::milliseconds;
  // The first probe comes after a pause of 300 ms. Each failure then sleeps for as long as the
  // page was told, so six failures make seven sleeps.
  EXPECT_EQ(clock.sleeps,
            (std::vector<milliseconds>{milliseconds(300), milliseconds(2000), milliseconds(4000),
                                       milliseconds(8000), milliseconds(16000), milliseconds(30000),
                                       milliseconds(30000)}));
}

// A document page's watch: a probe at once, each answer told, the same back-off; it ends once
// the service answers, and a closed document ends it.
TEST(ServerRoute, AWatchTellsThePageEachAnswerUntilTheServiceAnswers) {
  using std::chrono::milliseconds;
  RecordingSink sink;
  ScriptedHealth health;
  // The true in fourth place ends the watch, so the false after it is not asked for in this run.
  // Three failures give three sleeps, and there is no 300 ms pause before the first probe.
  health.answers = {false, false, false, true, false};
  NotedClock clock;
  run_service_watch("doc-0", sink, health, clock);
  EXPECT_EQ(sink.log, (std::vector<std::string>{"offline", "offline", "offline", "online"}));
  EXPECT_EQ(clock.sleeps, (std::vector<milliseconds>{milliseconds(2000), milliseconds(4000),
                                                     milliseconds(8000)}));
  // For a closed document no answer is told, so the log keeps its four entries.
  sink.open = false;
  run_service_watch("doc-0", sink, health, clock);
  EXPECT_EQ(sink.log.size(), 4u);
}

TEST(ServerRoute, ADocumentClosedWhileItSleepsEndsWithoutNavigating) {
  RecordingSink sink;
  ScriptedHealth health;
  health.answers = {false, true};
  NotedClock clock;
  // Sleep 1 is the 300 ms pause and sleep 2 the back-off after the failed probe. Closing during
  // sleep 2 means the true still in the list must not lead to a "go".
  clock.on_sleep = [&sink](std::size_t n) {
    if (n == 2) sink.open = false;
  };
  run_server_route("doc-0", sink, health, clock);
  EXPECT_EQ(sink.log, std::vector<std::string>{"retry 2"});
  clock.stop();
  RecordingSink stopped;
  // Any probe made here would be answered with true and log "go doc-1", so an empty log shows that
  // the loop ended at its first sleep.
  run_server_route("doc-1", stopped, health, clock);  // a stopped clock ends it before a probe
  EXPECT_TRUE(stopped.log.empty());
}

TEST(ServerRoute, AnyHttpAnswerIsReachableARefusedConnectionIsNot) {
  int status = 503;
  // The handler holds status by reference, so changing the variable below changes what the running
  // server answers.
  qm::testing::TestHttpServer server([&status](const qm::testing::TestRequest&) {
    return qm::testing::TestResponse{.status = status};
  });
  HttpHealthCheck check("http://127.0.0.1:" + std::to_string(server.port()));
  EXPECT_TRUE(check.reachable());
  status = 200;
  EXPECT_TRUE(check.reachable());
  // The check is given just the origin and adds the health path itself.
  ASSERT_EQ(server.requests("/v1/office/health").size(), 2u);
  EXPECT_EQ(server.requests()[0].method, "GET");
  // A port nothing listens on (the server's own, once it is gone).
  std::string gone;
  {
    qm::testing::TestHttpServer closed(
        [](const qm::testing::TestRequest&) { return qm::testing::TestResponse{}; });
    // The address is copied out before the block ends, because the server and its port are gone
    // after it.
    gone = "http://127.0.0.1:" + std::to_string(closed.port());
  }
  EXPECT_FALSE(HttpHealthCheck(gone).reachable());
}

// A quit stops the probes: a check of a service that takes the connection and never answers
// ends at the stop, long before its own time-out.
TEST(ServerRoute, AStopEndsACheckOfAServiceThatNeverAnswers) {
  // A bare socket, since a test server would answer. The address has port 0, so the system picks a
  // free port and getsockname reads it back.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  HttpHealthCheck check("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
  auto probe = std::async(std::launch::async, [&] { return check.reachable(); });
  // Waits until the check has connected, so that the stop falls into a running request and not
  // before it.
  const int silent = ::accept(listener, nullptr, nullptr);  // connected; nothing is answered
  ASSERT_GE(silent, 0);
  // Called from this thread while reachable() runs on another. The 5 s allowed below are less than
  // the check's own limit, so a finished probe shows that the stop ended it.
  check.stop();
  // Well inside the check's own 10 s.
  ASSERT_EQ(probe.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(probe.get());
  EXPECT_FALSE(check.reachable());  // and every later one
  ::close(silent);
  ::close(listener);
}

struct FakeShell final : DocsShell {
  explicit FakeShell(platform::Platform& p) : platform(p) {}
  util::Result<platform::Window*> build_doc_window(const DocWindowSpec& spec,
                                                   DocWindowPolicy&) override {
    // Noted before the failure below, so a test can still read the label of a window that was
    // refused.
    specs.push_back(spec);
    if (fail) return util::fail("another window already has the name \u201Cdoc-0\u201D");
    // Builds a real fake window from the spec, so tests can look it up by label, focus it and read
    // its title.
    platform::Window* w = platform.windows.create_window({.label = spec.label,
                                                          .title = spec.title,
                                                          .size = spec.size,
                                                          .min_size = spec.min_size,
                                                          .position = spec.position});
    platform::WebViewOptions view{.label = spec.label, .url = spec.url};
    // Keeps the order the spec asks for: the scripts before the bridge, the bridge, then the ones
    // after it.
    view.init_scripts = spec.before_bridge;
    view.init_scripts.push_back("bridge");
    for (const auto& x : spec.after_bridge) view.init_scripts.push_back(x);
    w->add_web_view(view);
    if (spec.position) w->set_position(*spec.position);
    return w;
  }
  // Just the host outside.test counts as outside, so tests choose the place by the address they
  // use.
  UrlPlace place_of(const util::Url& url) override {
    return url.hostname() == "outside.test" ? UrlPlace::outside : UrlPlace::in_app;
  }
  void open_url_external(const util::Url&) override {}
  void navigate_main(const std::string& route) override { routes.push_back(route); }
  void open_signin() override { routes.push_back("signin"); }
  platform::WebView* add_doc_view(platform::Window&, const DocViewSpec&,
                                  DocWindowPolicy&) override {
    return nullptr;
  }
  void set_doc_tabs(bool) override {}
  platform::Platform& platform;
  std::vector<DocWindowSpec> specs;
  std::vector<std::string> routes;
  bool fail = false;
};

// Notes what it is asked and acts on none of it: choose_mode does not change the route, so a test
// sets the route field itself. The uses field is a balance, where 0 means that each use taken was
// given back.
struct FakeEngine final : engine::DocEngine {
  engine::DocRoute doc_route() override { return route; }
  bool pack_installed() override { return false; }
  std::string engine_status_json() override { return R"({"install":{"state":"verifying"}})"; }
  void start_pack_install() override { ++installs; }
  void acquire_engine() override { ++uses; }
  void release_engine() override { --uses; }
  void choose_mode(bool local) override { choices.push_back(local); }
  void open_pack_window() override {}
  engine::DocRoute route = engine::DocRoute::server;
  int installs = 0, uses = 0;
  std::vector<bool> choices;
};

struct Host : local::LocalDocHost {
  std::uint16_t port() override { return 4711; }
  bool is_local_server_url(const util::Url& url) override {
    return url.hostname() == "127.0.0.1" && url.port_number() == 4711;
  }
  void drop_files_for_handle(const std::string& handle) override { dropped.push_back(handle); }
  std::vector<std::string> dropped;
};

struct Script final : DocScriptSource {
  // Carries the handle, so a test can tell that the script was made for the document it belongs
  // to.
  std::string doc_window_script(const std::string& handle) override { return "script " + handle; }
};

// No tabbed windows here: every document gets a window of its own, with an empty menu bar.
struct NoTabs final : DocTabs, DocMenuBars {
  // False means that the document got no tab, and the host then builds a window for it.
  bool place_in_tab_window(const TabDocSpec&, DocWindowPolicy&) override { return false; }
  void activate_doc_tab(const std::string&, const std::string&) override {}
  void refresh_tab_bar(const std::string&) override {}
  platform::Menu doc_menu_bar(const std::string&) override { return {}; }
};

// The host under test is declared last and so destroyed first, while the fixture's state and fakes
// that it refers to still exist. Keep new members that it uses above it.
struct Windows : ::testing::Test {
  // One failure: the first service probe of a test is told to the page as offline, and the next
  // one gets through.
  Windows() { health->answers = {false}; }
  platform::fake::Facilities f;
  Docs docs;
  FakeShell shell{f.platform};
  Host host;
  FakeEngine engine;
  Script script;
  NoTabs tabs;
  std::shared_ptr<ScriptedHealth> health = std::make_shared<ScriptedHealth>();
  std::unique_ptr<NotedClock> clock = std::make_unique<NotedClock>();
  NotedClock* clock_ptr = clock.get();  // before the host takes the clock
  std::unique_ptr<DocWindowHost> windows = std::make_unique<DocWindowHost>(
      docs,
      DocWindowHost::Links{f.platform, shell, host, engine, script, tabs, tabs, "https://localhost",
                           "qmapp://localhost"},
      health, std::move(clock));
  // The engine loses the document page's load twice: each time the waiting page, then the page.
  void expect_failed_loads_retried(const std::string& label);
};

TEST_F(Windows, AServiceDocumentGetsItsWindowScriptsAndTheServerRoute) {
  engine.route = engine::DocRoute::local;  // never asked for a service document
  // The window opens on the waiting page whatever the route. The document page comes later, when a
  // probe has reached the service.
  windows->create_doc_window(DocSource::office(std::string(32, 'a')), "Report.docx", "docx",
                             std::nullopt);
  ASSERT_EQ(shell.specs.size(), 1u);
  const DocWindowSpec& s = shell.specs[0];
  EXPECT_EQ(s.label, "doc-0");
  EXPECT_EQ(s.url, "qmapp://localhost/docwait.html");
  EXPECT_EQ(s.title, "Report.docx \u2014 Quillmark Docs");
  EXPECT_EQ(s.size, (platform::Size{1180, 840}));
  EXPECT_EQ(s.min_size, (platform::Size{640, 460}));
  EXPECT_FALSE(s.position);
  // Read from the record because the handle is made from random bytes and differs in each run.
  const std::string handle = docs.open_docs.lock()->at("doc-0").handle;
  EXPECT_EQ(s.before_bridge,
            std::vector<std::string>{
                R"(window.__QUILLMARK_DOCWAIT__={"name":"Report.docx","local":false,)"
                R"("route":"server","local_url":"http://127.0.0.1:4711/desktop/doc"};)"});
  EXPECT_EQ(s.after_bridge, std::vector<std::string>{"script " + handle});
  EXPECT_EQ(engine.uses, 0);
  EXPECT_TRUE(f.platform.windows.window("doc-0")->is_focused());

  // The probe runs on its own thread: it tells the page once, then takes the page on.
  auto* view = dynamic_cast<platform::fake::WebView*>(f.window_side.windows.web_view("doc-0"));
  ASSERT_TRUE(view);
  // The probe thread cannot move the view by itself, so the loop has to run here. The limit is
  // 1000 rounds of 5 ms, about 5 s.
  for (int i = 0; i < 1000 && view->url() != "https://localhost/desktop/doc"; ++i) {
    f.window_side.loop.run_pending();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(view->url(), "https://localhost/desktop/doc");
  // The fixture's one failed probe comes first, with its back-off of 2 s.
  ASSERT_FALSE(view->evals.empty());
  EXPECT_EQ(
      view->evals[0],
      R"(window.__qmEngine&&window.__qmEngine({"route":"offline","pack":false,"retry_s":2});)");
}

// Every document a tab of one tabbed window.
struct OneTabWindow final : DocTabs {
  explicit OneTabWindow(platform::Platform& p) : platform(p) {}
  bool place_in_tab_window(const TabDocSpec& spec, DocWindowPolicy&) override {
    // The first document creates the window and later ones join it. True tells the host that the
    // view is placed and that no window of its own is needed.
    platform::Window* w = platform.windows.window("doctabs-9");
    if (!w) w = platform.windows.create_window({.label = "doctabs-9"});
    return w->add_web_view({.label = spec.label, .url = spec.url}) != nullptr;
  }
  void activate_doc_tab(const std::string&, const std::string&) override {}
  void refresh_tab_bar(const std::string&) override {}
  platform::Platform& platform;
};

TEST_F(Windows, AFailedDocumentPageGoesBackToWaitingAndIsTriedAgainLater) {
  windows->create_doc_window(DocSource::office(std::string(32, 'a')), "Report.docx", "docx",
                             std::nullopt);
  expect_failed_loads_retried("doc-0");
}

TEST_F(Windows, AFailedDocumentPageInATabGoesBackToWaitingToo) {
  OneTabWindow tab_window{f.platform};
  docs.prefer_tabs = true;
  // The host takes its tabs and its clock when it is built, so a tabbed case needs a new host. The
  // clock pointer must move along, or the shared helper would read the sleeps of a clock that went
  // with the old host.
  auto tab_clock = std::make_unique<NotedClock>();
  clock_ptr = tab_clock.get();
  windows = std::make_unique<DocWindowHost>(
      docs,
      DocWindowHost::Links{f.platform, shell, host, engine, script, tab_window, tabs,
                           "https://localhost", "qmapp://localhost"},
      health, std::move(tab_clock));
  windows->create_doc_window(DocSource::office(std::string(32, 'a')), "Report.docx", "docx",
                             std::nullopt);
  ASSERT_TRUE(shell.specs.empty());  // a tab, no window of its own
  ASSERT_TRUE(f.platform.windows.window("doctabs-9")->web_view("doc-0"));
  expect_failed_loads_retried("doc-0");
}

// A document waiting for the session gate stands on its waiting page with no route taken (no
// engine, no pack, no probe); released, it goes where it would have gone at once.
TEST_F(Windows, AHeldDocumentTakesItsRouteOnlyWhenReleased) {
  // One row for each route: the local page takes an engine use, the service page takes neither a
  // use nor an install, and waiting for the pack starts one install and stays on the waiting page.
  struct Case {
    engine::DocRoute route;
    std::string page_after;  // the view's URL once released
    int uses, installs;
  } cases[] = {
      {engine::DocRoute::local, "http://127.0.0.1:4711/desktop/doc", 1, 0},
      {engine::DocRoute::server, "https://localhost/desktop/doc", 0, 0},
      {engine::DocRoute::wait_install, "qmapp://localhost/docwait.html", 0, 1},
  };
  const qm::testing::TempDir dir;
  const std::filesystem::path file = dir.path() / "Plan.docx";
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.route));
    engine.route = c.route;
    // The fakes are shared by all three rows, so the counts start again to belong to this row
    // alone.
    engine.uses = engine.installs = 0;
    health->asked = 0;
    // Read before the window is made, while it is still the number that the new window will take.
    const std::string label = "doc-" + std::to_string(docs.next_window.load());
    ASSERT_TRUE(windows->create_held_doc_window(DocSource::local(file), "Plan.docx", "docx"));
    // A held page is told "server" in each row, even where the engine's route is local, because
    // the route is not settled until the release.
    EXPECT_EQ(shell.specs.back().before_bridge,
              std::vector<std::string>{
                  R"(window.__QUILLMARK_DOCWAIT__={"name":"Plan.docx","local":true,)"
                  R"("route":"server","local_url":"http://127.0.0.1:4711/desktop/doc"};)"});
    EXPECT_TRUE(f.platform.windows.window(label)->is_focused());
    auto* view = dynamic_cast<platform::fake::WebView*>(f.window_side.windows.web_view(label));
    ASSERT_TRUE(view);
    // Run first so that a message already on its way would show up in the check below.
    f.window_side.loop.run_pending();
    EXPECT_TRUE(view->evals.empty());
    EXPECT_EQ(engine.uses + engine.installs + health->asked, 0);
    EXPECT_FALSE(docs.open_docs.lock()->at(label).waiting);

    windows->release_held(label);
    // If the second call took the route again, the local row would count 2 uses and the install
    // row 2 installs.
    windows->release_held(label);  // once only
    // In the install row the view stands on the waiting page from the start, so its address proves
    // nothing. That row also waits for a message to arrive.
    ASSERT_TRUE(qm::testing::run_until(
        [&] {
          f.window_side.loop.run_pending();
          return view->url() == c.page_after &&
                 (c.route != engine::DocRoute::wait_install || !view->evals.empty());
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(engine.uses, c.uses);
    EXPECT_EQ(engine.installs, c.installs);
    if (c.route == engine::DocRoute::wait_install) {
      EXPECT_NE(view->evals.back().find(R"("route":"wait")"), std::string::npos);
      // The mark by which a later engine status finds the documents that still need a route.
      EXPECT_TRUE(docs.open_docs.lock()->at(label).waiting);
    }
  }
}

void Windows::expect_failed_loads_retried(const std::string& label) {
  auto* view = dynamic_cast<platform::fake::WebView*>(f.window_side.windows.web_view(label));
  ASSERT_TRUE(view);
  const std::string page = "https://localhost/desktop/doc";
  // Returns the address reached even after the time limit, so a failed check shows where the view
  // got stuck.
  auto settle_at = [&](const std::string& url) {
    qm::testing::run_until([&] { return view->url() == url; },
                           [&] { return f.window_side.loop.run_pending(); },
                           std::chrono::seconds(5));
    return view->url();
  };
  ASSERT_EQ(settle_at(page), page);
  // The engine loses the load twice (its network process restarted): each time the waiting
  // page, then the page again after a probe that waits 2, then 4 s first.
  std::vector<std::string> loads;
  // Set after the first arrival, so the list holds just the loads that follow a failure.
  view->handlers().load_started = [&loads](const std::string& url) { loads.push_back(url); };
  for (int round = 0; round < 2; ++round) {
    view->simulate_failed_load(page);
    // Drops what the failure itself may have reported. The return to the waiting page has to come
    // afterwards, through the loop.
    loads.clear();
    for (int i = 0; i < 1000 && loads.size() < 2; ++i) {
      f.window_side.loop.run_pending();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(loads, (std::vector<std::string>{"qmapp://localhost/docwait.html", page}));
  }
  using ms = std::chrono::milliseconds;
  auto sleeps = [&] {
    std::lock_guard lock(clock_ptr->mutex);
    return clock_ptr->sleeps;
  };
  // 300 and 2000 belong to the first opening with its one failed probe. The two lost loads add
  // 2000 and 4000, as a retry starts with its longer wait instead of the 300 ms pause.
  EXPECT_EQ(sleeps(), (std::vector<ms>{ms(300), ms(2000), ms(2000), ms(4000)}));
  // Another address failing is the page's own affair.
  view->simulate_failed_load("https://localhost/desktop/elsewhere");
  // Gives a probe started by mistake time to show itself, either as a fifth sleep or as a change
  // of address.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  f.window_side.loop.run_pending();
  EXPECT_NE(view->url(), "qmapp://localhost/docwait.html");
  EXPECT_EQ(sleeps().size(), 4u);
}

// The local host may turn the page away while its places are taken: the window goes back to the
// waiting page (which goes on to the local page) after 2, then 4 s, instead of keeping the
// engine's error page.
TEST_F(Windows, AFailedLocalPageIsTriedAgainLater) {
  engine.route = engine::DocRoute::local;
  qm::testing::TempDir dir;
  windows->create_doc_window(DocSource::local(dir / "a.docx"), "a.docx", "docx", std::nullopt);
  auto* view = dynamic_cast<platform::fake::WebView*>(f.window_side.windows.web_view("doc-0"));
  ASSERT_TRUE(view);
  const std::string page = "http://127.0.0.1:4711/desktop/doc";
  // This wait is a timer of the main loop, not a sleep of the noted clock, so the test advances
  // the loop. Stopping 100 ms short and then going on pins the delay: nothing at 1900 ms, the
  // waiting page at 2000. The second round expects 4000, so the count of failures outlives the
  // page load.
  for (unsigned wait : {2000u, 4000u}) {
    // No page script runs in the fake, so the test itself takes the view on to the document page.
    view->navigate(page);
    view->simulate_failed_load(page);
    f.window_side.loop.run_pending();
    f.window_side.loop.advance(wait - 100);
    EXPECT_EQ(view->url(), page) << "not before " << wait << " ms";
    f.window_side.loop.advance(100);
    EXPECT_EQ(view->url(), "qmapp://localhost/docwait.html") << wait;
  }
}

TEST_F(Windows, NewWindowsSitBesideAFocusedDocumentWindowOnly) {
  windows->create_doc_window(DocSource::new_document(), "A.docx", "docx", std::nullopt);
  platform::Window* first = f.platform.windows.window("doc-0");
  first->set_position({100, 50});
  first->focus();
  windows->create_doc_window(DocSource::new_document(), "B.docx", "docx", std::nullopt);
  // Each new window is moved by 28 px both ways from the focused one: 100 + 28 = 128 and 50 + 28 =
  // 78.
  EXPECT_EQ(shell.specs[1].position, (platform::Point{128, 78}));
  // This label also begins with "doc", but a tabbed window is no document window, so the next one
  // gets no position.
  platform::Window* tabs = f.platform.windows.create_window({.label = "doctabs-7"});
  tabs->focus();
  windows->create_doc_window(DocSource::new_document(), "C.docx", "docx", std::nullopt);
  EXPECT_FALSE(shell.specs[2].position);
}

TEST_F(Windows, FailuresLeaveNoRecordAndSayWhy) {
  shell.fail = true;
  windows->create_doc_window(DocSource::new_document(), "A.docx", "docx", std::nullopt);
  // The record made for the window has to go when the build fails, or the document would count as
  // open with nothing to show.
  EXPECT_TRUE(docs.open_docs.lock()->empty());
  ASSERT_EQ(f.dialogs.message_requests.size(), 1u);
  EXPECT_EQ(f.dialogs.message_requests[0].title, "Can't open the document");
  // The builder's reason, not a word about it being unknown.
  EXPECT_EQ(f.dialogs.message_requests[0].text,
            "The document's window could not be built: another window already has the name "
            "\u201Cdoc-0\u201D.");
  shell.fail = false;
  // Without random bytes no handle can be made, so the attempt ends before the shell is asked. The
  // single spec counted below is from the first attempt.
  util::ScopedRandomSource broken([](std::span<std::uint8_t>) { return false; });
  windows->create_doc_window(DocSource::new_document(), "A.docx", "docx", std::nullopt);
  EXPECT_TRUE(docs.open_docs.lock()->empty());
  ASSERT_EQ(f.dialogs.message_requests.size(), 2u);
  EXPECT_EQ(f.dialogs.message_requests[1].title, "Can't open the document");
  EXPECT_EQ(f.dialogs.message_requests[1].text, "the system's random source failed");
  EXPECT_EQ(shell.specs.size(), 1u);  // no window was even asked for
}

TEST_F(Windows, APrintWindowThatCannotBeBuiltSaysSoUnderTheProductName) {
  PrintWindows prints(shell, *windows);
  // The shell keeps the refused spec, so the label is still there to work out the job's address:
  // what follows its first nine characters, with .pdf after it.
  shell.fail = true;
  prints.open("Plan.docx", "%PDF-1.4");
  ASSERT_EQ(f.dialogs.message_requests.size(), 1u);
  EXPECT_EQ(f.dialogs.message_requests[0].title, "Quillmark Docs");
  EXPECT_EQ(f.dialogs.message_requests[0].text, "Couldn't open the print window");
  // No job is left behind for a window that never came.
  EXPECT_EQ(prints.serve_print_pdf("/" + shell.specs[0].label.substr(9) + ".pdf").status, 404);
}

TEST_F(Windows, LocalRoutesAndOneOfferForTwoWaitingDocuments) {
  engine.route = engine::DocRoute::local;
  qm::testing::TempDir dir;
  windows->create_doc_window(DocSource::local(dir / "a.docx"), "a.docx", "docx", std::nullopt);
  // On the local route the record notes the engine and one use is taken. Both are needed so that
  // closing the window can give the use back.
  EXPECT_TRUE(docs.open_docs.lock()->at("doc-0").local_engine);
  EXPECT_EQ(engine.uses, 1);
  EXPECT_NE(shell.specs[0].before_bridge[0].find(R"("local":true,"route":"local")"),
            std::string::npos);

  // Both documents wait for the same answer, so the second joins the open question instead of
  // asking again.
  engine.route = engine::DocRoute::wait_offer;
  windows->create_doc_window(DocSource::new_document(), "b.docx", "docx", std::nullopt);
  windows->create_doc_window(DocSource::new_document(), "c.docx", "docx", std::nullopt);
  f.window_side.loop.run_pending();
  ASSERT_EQ(f.dialogs.message_requests.size(), 1u);
  EXPECT_EQ(f.dialogs.message_requests[0].title, "Edit documents offline?");
  EXPECT_EQ(f.dialogs.message_requests[0].buttons,
            (std::vector<std::string>{"Download Pack", "Use Quillmark Server"}));
  EXPECT_EQ(docs.waiting_doc_labels(), (std::vector<std::string>{"doc-1", "doc-2"}));
  // Answer 1 is the second button, the server, and reaches the engine as false for local.
  f.dialogs.message_answers.answer(1);
  EXPECT_EQ(engine.choices, std::vector<bool>{false});
  // The fake engine does not act on the choice, so the test sets the new route and reports the
  // status change itself. The waiting documents are then told their route and lose their mark.
  engine.route = engine::DocRoute::server;
  windows->on_engine_status();
  EXPECT_TRUE(docs.waiting_doc_labels().empty());
  f.window_side.loop.run_pending();
  auto* view = dynamic_cast<platform::fake::WebView*>(f.window_side.windows.web_view("doc-1"));
  ASSERT_FALSE(view->evals.empty());
  EXPECT_EQ(view->evals[0], R"(window.__qmEngine&&window.__qmEngine({"route":"server"});)");

  // Taken now because the record, and the handle with it, is gone after the next call.
  const std::string handle = docs.open_docs.lock()->at("doc-0").handle;
  windows->on_doc_window_destroyed("doc-0");
  EXPECT_EQ(engine.uses, 0);  // the destroyed window's engine use is given back
  EXPECT_EQ(host.dropped, std::vector<std::string>{handle});  // and its files on the local host
  EXPECT_FALSE(docs.open_docs.lock()->contains("doc-0"));
}

TEST(DocNavigation, TheSixSteps) {
  Host host;
  struct Case {
    const char* url;
    UrlPlace place;
    bool gesture;
    std::optional<bool> main_frame;
    DocNavVerdict want;
  };
  using V = DocNavVerdict;
  // An outside address opens only for a gesture in what is known to be the main frame, and a
  // blocked one is refused even then. The app's own scheme is allowed for the waiting page but not
  // for index.html, and the local address just on the host's port. What cannot be read as an
  // address is refused.
  const Case cases[] = {
      {"http://127.0.0.1:4711/desktop/doc", UrlPlace::in_app, false, std::nullopt, V::allow},
      {"https://outside.test/", UrlPlace::outside, true, true, V::open_outside},
      {"https://outside.test/", UrlPlace::outside, false, true, V::refuse},
      {"https://outside.test/", UrlPlace::outside, true, std::nullopt, V::refuse},  // maybe a frame
      {"https://localhost/x", UrlPlace::blocked, true, true, V::refuse},
      {"https://localhost/docs/editor", UrlPlace::in_app, false, std::nullopt, V::allow},
      {"about:blank", UrlPlace::in_app, false, std::nullopt, V::allow},
      {"blob:https://localhost/1", UrlPlace::in_app, false, std::nullopt, V::allow},
      {"qmapp://localhost/docwait.html", UrlPlace::in_app, false, true, V::allow},
      {"qmapp://localhost/index.html", UrlPlace::in_app, false, true, V::refuse},
      {"http://127.0.0.1:4712/desktop/doc", UrlPlace::in_app, false, true, V::refuse},
      {"file:///etc/passwd", UrlPlace::in_app, false, true, V::refuse},
      {"not a url", UrlPlace::in_app, false, true, V::refuse},
  };
  for (const Case& c : cases) {
    platform::NavigationRequest r{
        .url = c.url, .main_frame = c.main_frame, .user_gesture = c.gesture};
    EXPECT_EQ(doc_navigation_verdict(r, host, c.place), c.want) << c.url;
  }
  // A new window has no in-app case: an outside address opens with a gesture, while an app address
  // is refused even with one.
  EXPECT_EQ(doc_new_window_verdict({"https://outside.test/", true}, UrlPlace::outside),
            V::open_outside);
  EXPECT_EQ(doc_new_window_verdict({"https://outside.test/", false}, UrlPlace::outside), V::refuse);
  EXPECT_EQ(doc_new_window_verdict({"https://localhost/", true}, UrlPlace::in_app), V::refuse);
}

TEST(DocScript, PlaceholdersAreFilledEverywhere) {
  // The handle stands twice, to show that each place is filled and not just the first. An empty
  // assistant leaves nothing behind. In the next call the assistant's own __HANDLE__ stays, so its
  // text must not go through the filling.
  const std::string out = fill_doc_script(
      "a='__HANDLE__';b='__PLATFORM__';c='__LOCAL_ORIGIN__';d='https://'+'__SERVICE_HOST__';"
      "/*__ASSISTANT__*/e='__HANDLE__';",
      "00ff", "http://127.0.0.1:9", "localhost", "");
  EXPECT_EQ(out, "a='00ff';b='linux';c='http://127.0.0.1:9';d='https://'+'localhost';e='00ff';");
  // The panel's script goes in as it is.
  EXPECT_EQ(fill_doc_script("x;/*__ASSISTANT__*/y;", "00ff", "", "", "p='__HANDLE__';"),
            "x;p='__HANDLE__';y;");
  // These look at the scripts that are really built in: a marker renamed there would no longer be
  // found by the filling above, and its place would stay unfilled.
  EXPECT_NE(assistant_template().find("makeAssistant = "), std::string_view::npos);
  EXPECT_NE(doc_window_template().find("/*__ASSISTANT__*/"), std::string_view::npos);
  const std::string_view embedded = doc_window_template();
  EXPECT_NE(embedded.find("__ZORVDOC__"), std::string_view::npos);
  EXPECT_NE(embedded.find("__HANDLE__"), std::string_view::npos);
}

TEST(PageMessages, SessionAndNotices) {
  // The quote in the text is escaped for JSON, and the call tests for its object first, so a page
  // without it ignores the message.
  EXPECT_EQ(
      doc_eval_call(to_page::notice(to_page::NoticeLevel::error, "x\"y")),
      R"(window.__ZORVDOC__&&window.__ZORVDOC__.cmd({"op":"notice","level":"error","text":"x\"y"});)");
  // The session is already JSON and goes in as an object. Quoted as a string, the page would have
  // to parse it a second time.
  EXPECT_EQ(to_page::session(R"({"online":null,"signed_in":null})"),
            R"({"op":"session","session":{"online":null,"signed_in":null}})");
  // The engine's status is nested in the same way, unchanged, beside the route.
  EXPECT_EQ(route_wait_message(R"({"install":{"state":"missing"}})"),
            R"({"route":"wait","status":{"install":{"state":"missing"}}})");
}

}  // namespace
}  // namespace qm::docs

namespace qm::docs {
namespace {

// A fixed session and a text that the test can change between two pushes.
struct SyncState final : offline::OfflineDocsState {
  std::string offline_session_json() override { return R"({"online":false,"signed_in":true})"; }
  std::string offline_sync_text() override { return text; }
  std::string text = "1 change waiting to sync";
};

TEST_F(Windows, SessionPushTitlesOfflineCopiesAndTellsEveryPage) {
  // The last argument gives the document an identity on the service, so the window treats this
  // file on disk as an offline copy: its page is told "local":false and its title carries the sync
  // text.
  windows->create_doc_window(DocSource::local("/c/x.qmcache"), "Report.docx", "docx",
                             std::string(32, 'a'));
  windows->create_doc_window(DocSource::new_document(), "New.docx", "docx", std::nullopt);
  EXPECT_NE(shell.specs[0].before_bridge[0].find(R"("local":false)"), std::string::npos);
  SyncState sync;
  windows->push_session_state(sync);
  EXPECT_EQ(f.platform.windows.window("doc-0")->title(),
            "Report.docx \u2014 Quillmark Docs (1 change waiting to sync)");
  EXPECT_EQ(f.platform.windows.window("doc-1")->title(), "New.docx \u2014 Quillmark Docs");
  // With this text the title loses its suffix, so the push must build the title anew and not add
  // to the old one.
  sync.text = "All synced";
  windows->push_session_state(sync);
  EXPECT_EQ(f.platform.windows.window("doc-0")->title(), "Report.docx \u2014 Quillmark Docs");
  f.window_side.loop.run_pending();
  // Two pushes with the same session give two equal messages for each page, also for the new
  // document that has no copy on the service.
  for (const char* label : {"doc-0", "doc-1"}) {
    auto* view = dynamic_cast<platform::fake::WebView*>(f.window_side.windows.web_view(label));
    const std::string want =
        R"(window.__ZORVDOC__&&window.__ZORVDOC__.cmd({"op":"session","session":{"online":false,"signed_in":true}});)";
    EXPECT_EQ(std::count(view->evals.begin(), view->evals.end(), want), 2) << label;
  }
}

TEST_F(Windows, TheSessionCookieOfMainIsShared) {
  // Optional, so that an answer of false can be told from no answer at all. It is reset before
  // each further call for the same reason.
  std::optional<bool> got;
  share_session_cookie(f.platform.windows, "https://localhost", [&got](bool b) { got = b; });
  EXPECT_EQ(got, false);  // no main window
  platform::Window* main = f.platform.windows.create_window({.label = "main"});
  auto* view = dynamic_cast<platform::fake::WebView*>(
      main->add_web_view({.label = "main", .url = "https://localhost/next/home"}));
  got.reset();
  // There is a main view now but its cookie jar is empty. The answer arrives through the loop,
  // while without a main window it came at once.
  share_session_cookie(f.platform.windows, "https://localhost", [&got](bool b) { got = b; });
  f.window_side.loop.run_pending();
  EXPECT_EQ(got, false);
  // The session cookie for the service's host is what turns the answer to true.
  view->cookie_jar().push_back({.name = "qmk_session", .value = "t", .domain = "localhost"});
  got.reset();
  share_session_cookie(f.platform.windows, "https://localhost", [&got](bool b) { got = b; });
  f.window_side.loop.run_pending();
  EXPECT_EQ(got, true);
}

}  // namespace
}  // namespace qm::docs

namespace qm::docs {
namespace {

TEST(ServerRoutes, FinishedProbesAreJoinedAsNewOnesStart) {
  RecordingSink sink;
  auto health = std::make_shared<ScriptedHealth>();  // answers reachable at once
  // Declared after the sink, so it is destroyed before it and its threads do not outlive what they
  // report to. The noted clock does not wait, so both probes end quickly.
  ServerRoutes routes(sink, health, std::make_unique<NotedClock>());
  routes.start("doc-0");
  routes.start("doc-1");
  // Asking for the number of running probes also joins the ones that have ended. The limit is 2000
  // rounds of 5 ms, about 10 s.
  for (int i = 0; i < 2000 && routes.running() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(routes.running(), 0u);  // both ended and were joined
  // One "go" for each document. The atomic count is read here instead of the log, which would need
  // the mutex.
  EXPECT_EQ(sink.events, 2);
}

}  // namespace
}  // namespace qm::docs
