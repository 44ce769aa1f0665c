/*
 * Drives the bodies of the browser_chrome and browser_page commands without a real UI loop. Chrome
 * ops mostly start on a worker thread, post a step to the loop and wait for its answer; the test
 * thread plays the UI thread and decides when queued steps run, are dropped or are refused.
 * Suggestions skip the loop and run on the worker. Page ops are checked against the caller's URL
 * and handed to PageOps directly. A test must see a step posted before it runs or drops the queue,
 * or the worker would be left waiting.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "browser/commands/browser_command_bodies.h"
#include "chrome_fixture.h"
#include "platform/event_loop.h"

namespace qm::browser::testing {
namespace {

using namespace std::chrono_literals;

// Says private=0 even where bchrome-4 uses it, and that caller still has to count as private.
// Privacy therefore comes from the window's record, not from this address.
constexpr char kChromeUrl[] = "qmapp://localhost/browser/chrome.html?private=0";

// A UI loop whose queue the test works by hand: it can hold steps back, run them late, drop
// them unrun, or refuse to take them.
class HeldLoop final : public platform::EventLoop {
 public:
  int run() override { return 0; }
  void quit(int) override {}
  // Called from worker threads, so the queue changes under the mutex. A refused post throws in the
  // caller and queues nothing.
  void post(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    if (refuse) throw std::runtime_error("the loop is gone");
    queue_.push_back(std::move(fn));
    posted_.notify_all();
  }
  platform::TimerId add_timer(unsigned, bool, std::function<void()>) override { return 1; }
  void cancel_timer(platform::TimerId) override {}
  bool is_ui_thread() const override { return std::this_thread::get_id() == ui_; }

  // Returns at once if the steps are already there, because the predicate is tested before
  // sleeping. There is no time limit, so asking for more posts than will come hangs the test.
  void wait_for_posts(std::size_t n) {
    std::unique_lock lock(mutex_);
    posted_.wait(lock, [&] { return queue_.size() >= n; });
  }
  std::size_t queued() {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }
  // Takes the queue out first and runs the steps with the mutex free. A step that posts again
  // would otherwise lock a mutex its own thread holds. Such a new step waits for the next call.
  void run_queued() {
    std::vector<std::function<void()>> steps;
    {
      std::lock_guard lock(mutex_);
      steps.swap(queue_);
    }
    for (auto& s : steps) s();
  }
  void drop_queued() {
    // Declared before the lock, so it is destroyed after the lock is released. The dropped steps'
    // destructors, which can end a worker's wait, then run without the mutex held.
    std::vector<std::function<void()>> steps;
    std::lock_guard lock(mutex_);
    steps.swap(queue_);
  }

  // Set it before starting a worker, since tests write it without the mutex.
  bool refuse = false;

 private:
  // The thread that builds the loop, here the test's own, counts as the UI thread.
  std::thread::id ui_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable posted_;
  std::vector<std::function<void()>> queue_;
};

// Keeps each call for inspection and gives one fixed answer, so a test can tell a passed op from a
// refused one.
class RecordingPageOps final : public PageOps {
 public:
  core::Answer run(const PageCall& call) override {
    calls.push_back(call);
    return core::Answer::json("\"done\"");
  }
  std::vector<PageCall> calls;
};

struct CommandsFixture : ChromeFixture {
  explicit CommandsFixture(UiWaiter::Options wait = {}) : commands(make(wait)) {}

  BrowserCommandBodies make(UiWaiter::Options wait) {
    return BrowserCommandBodies(holder, loop, ops, page_ops, wait);
  }
  // The command as a worker thread runs it.
  std::future<core::Answer> chrome(const std::string& label, const std::string& op,
                                   const std::string& args = "null") {
    // launch::async is needed: a deferred call would start only in get(), and wait_for_posts
    // before it would block forever. The strings are captured by value because the worker may
    // outlive the arguments.
    return std::async(std::launch::async, [this, label, op, args] {
      return commands.browser_chrome({label, "", kChromeUrl}, op, args);
    });
  }

  HeldLoop loop;
  RecordingPageOps page_ops;
  // Declared last because it is built with the loop and page_ops above; members are made in order
  // of declaration.
  BrowserCommandBodies commands;
};

TEST(BrowserChrome, RunsTheOpOnTheUiThreadAndAnswersItsAnswer) {
  CommandsFixture f;
  auto answer = f.chrome("bchrome-1", "init");
  f.loop.wait_for_posts(1);
  // The post has arrived but no step has run yet, so a host call here could only have come from
  // the worker.
  EXPECT_TRUE(f.host.calls.empty());  // nothing ran on the worker
  f.loop.run_queued();
  EXPECT_EQ(answer.get(), core::Answer::json("{\"window\":\"browser-1\"}"));
  auto reload = f.chrome("bchrome-1", "reload", "{\"id\":\"btab-1-3\"}");
  f.loop.wait_for_posts(1);
  f.loop.run_queued();
  EXPECT_EQ(reload.get(), core::Answer::null());
  EXPECT_EQ(f.host.calls,
            (std::vector<std::string>{"chrome_state browser-1", "reload_tab btab-1-3"}));
}

// Op names match exactly: a capital letter, an empty name or a trailing space is refused before
// the loop is involved.
TEST(BrowserChrome, AnOpThatIsNoRowIsRefusedWithoutPosting) {
  CommandsFixture f;
  for (const char* op : {"Reload", "", "reload "}) {
    SCOPED_TRACE(op);
    EXPECT_EQ(f.chrome("bchrome-1", op).get(),
              core::Answer::error("unknown op " + std::string(op)));
  }
  EXPECT_EQ(f.loop.queued(), 0u);
}

TEST(BrowserChrome, RefusedCallerPostsNothing) {
  CommandsFixture f;
  // The address ends in ".htm" and so is not the chrome page. The call can run on the test thread
  // because a refusal does not wait for the loop.
  auto answer = f.commands.browser_chrome({"bchrome-1", "", "qmapp://localhost/browser/chrome.htm"},
                                          "reload", "null");
  EXPECT_EQ(answer, core::Answer::error("forbidden"));
  EXPECT_EQ(f.loop.queued(), 0u);
}

TEST(BrowserChrome, ALateUiStepAnswersTimeoutAndItsAnswerIsDropped) {
  // The first option is how long a worker waits, the second how many may wait at once.
  CommandsFixture f(UiWaiter::Options{50ms, 8});
  auto answer = f.chrome("bchrome-1", "new_tab");
  EXPECT_EQ(answer.get(), core::Answer::error("timeout"));
  // The step still runs when the UI thread gets to it; its answer goes nowhere.
  f.loop.run_queued();
  // A timeout does not undo the op: the tab is created although the caller was told "timeout".
  EXPECT_EQ(f.host.calls, (std::vector<std::string>{"create_tab browser-1 - active"}));
}

TEST(BrowserChrome, AStepDroppedUnrunEndsTheWaitAtOnce) {
  // With an hour to wait, a prompt answer can only come from the step being dropped.
  CommandsFixture f(UiWaiter::Options{std::chrono::hours(1), 8});
  auto answer = f.chrome("bchrome-1", "reload");
  f.loop.wait_for_posts(1);
  f.loop.drop_queued();
  EXPECT_EQ(answer.get(), core::Answer::error("timeout"));
  EXPECT_TRUE(f.host.calls.empty());
}

TEST(BrowserChrome, APostingFailureAnswersItsText) {
  CommandsFixture f;
  f.loop.refuse = true;
  EXPECT_EQ(f.chrome("bchrome-1", "reload").get(), core::Answer::error("the loop is gone"));
}

// At most three calls may wait here. The fourth answers "timeout" without posting, which is why
// the queue still holds 3. Once the queue runs, the three held calls finish normally and their
// places are free again.
TEST(BrowserChrome, WhileTheUiThreadIsStuckOnlyAFewCallsHoldAWorker) {
  CommandsFixture f(UiWaiter::Options{std::chrono::hours(1), 3});
  std::vector<std::future<core::Answer>> held;
  for (int i = 0; i < 3; ++i) held.push_back(f.chrome("bchrome-1", "reload"));
  f.loop.wait_for_posts(3);
  // A fourth call gives its worker back at once.
  EXPECT_EQ(f.chrome("bchrome-1", "reload").get(), core::Answer::error("timeout"));
  EXPECT_EQ(f.loop.queued(), 3u);
  f.loop.run_queued();
  for (auto& h : held) EXPECT_EQ(h.get(), core::Answer::null());
  EXPECT_EQ(f.host.calls_of("reload_tab").size(), 3u);
  // With the waits over, calls are taken again.
  auto again = f.chrome("bchrome-1", "init");
  f.loop.wait_for_posts(1);
  f.loop.run_queued();
  EXPECT_EQ(again.get(), core::Answer::json("{\"window\":\"browser-1\"}"));
}

// A query that is missing or not a string, or arguments that are not an object, become an empty
// query. A caller whose window has no record is treated as private, the stricter choice.
TEST(BrowserChrome, SuggestRunsOnTheWorkerWithTheWindowsPrivacy) {
  CommandsFixture f;
  std::vector<std::string> asked;
  // Runs on the worker and writes to a local of the test. Reading that local is in order only
  // after get() has returned.
  f.suggester.answer = [&](const std::string& q, bool is_private) {
    asked.push_back(q + (is_private ? " private" : " plain"));
    return std::string("[\"s\"]");
  };
  struct Case {
    const char* label;
    const char* args;
    const char* asked;
  };
  const Case cases[] = {
      {"bchrome-1", "{\"q\":\"wea\"}", "wea plain"},
      {"bchrome-1", "null", " plain"},
      {"bchrome-1", "{\"q\":5}", " plain"},
      {"bchrome-1", "[\"q\"]", " plain"},
      {"bchrome-4", "{\"q\":\"x\"}", "x private"},
      {"bchrome-99", "{\"q\":\"x\"}", "x private"},  // the window's record is gone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + c.args);
    asked.clear();
    EXPECT_EQ(f.chrome(c.label, "suggest", c.args).get(), core::Answer::json("[\"s\"]"));
    EXPECT_EQ(asked, (std::vector<std::string>{c.asked}));
  }
  // Nothing was posted, so suggestions do not wait on the UI thread.
  EXPECT_EQ(f.loop.queued(), 0u);
}

// The exception is caught in the command and its text becomes the error answer; get() does not
// rethrow it.
TEST(BrowserChrome, AFailingSuggestionAnswersItsText) {
  CommandsFixture f;
  f.suggester.answer = [](const std::string&, bool) -> std::string {
    throw std::runtime_error("no suggestions");
  };
  EXPECT_EQ(f.chrome("bchrome-1", "suggest").get(), core::Answer::error("no suggestions"));
}

// What is allowed depends on the page as well as the op: "set" passes from settings but not from
// newtab, and "History" fails on its capital. A tab whose window is gone is passed on as private.
TEST(BrowserPage, PassesAllowedOpsWithTheCallersWindowAndPrivacy) {
  CommandsFixture f;
  struct Case {
    const char* label;
    const char* page;
    const char* op;
    bool passed;
    bool is_private;
  };
  const Case cases[] = {
      {"btab-1-2", "settings", "set", true, false},
      {"btab-1-2", "newtab", "set", false, false},
      {"btab-1-2", "newtab", "set_lang", true, false},
      {"btab-1-2", "newtab", "history", true, false},
      {"btab-1-2", "newtab", "history_clear", false, false},
      {"btab-1-2", "newtab", "History", false, false},
      {"btab-1-2", "source", "settings", true, false},
      {"btab-4-5", "downloads", "downloads", true, true},
      {"btab-9-10", "settings", "settings", true, true},  // the window is gone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + c.page + " " + c.op);
    // The fixture is shared by all cases, so earlier calls have to go before the count of 1 can
    // hold.
    f.page_ops.calls.clear();
    const std::string url = std::string("qmapp://localhost/browser/") + c.page + ".html";
    auto answer = f.commands.browser_page({c.label, "", url}, c.op, "{\"a\":1}");
    if (!c.passed) {
      EXPECT_EQ(answer, core::Answer::error("forbidden"));
      EXPECT_TRUE(f.page_ops.calls.empty());
      continue;
    }
    EXPECT_EQ(answer, core::Answer::json("\"done\""));
    ASSERT_EQ(f.page_ops.calls.size(), 1u);
    const PageCall& call = f.page_ops.calls[0];
    EXPECT_EQ(call.tab, c.label);
    EXPECT_EQ(call.page, c.page);
    EXPECT_EQ(call.window, window_label_of_tab(c.label).value());
    EXPECT_EQ(call.is_private, c.is_private);
    EXPECT_EQ(call.op, c.op);
    EXPECT_EQ(call.args_json, "{\"a\":1}");
  }
}

// The label still names a tab, but the current URL decides, so even ops allowed on some internal
// page are refused.
TEST(BrowserPage, ATabThatLeftItsInternalPageIsRefusedEveryOp) {
  CommandsFixture f;
  for (const char* op : {"settings", "set", "bookmarks", "navigate"}) {
    SCOPED_TRACE(op);
    EXPECT_EQ(f.commands.browser_page({"btab-1-2", "", "https://example.com/"}, op, "null"),
              core::Answer::error("forbidden"));
  }
  EXPECT_TRUE(f.page_ops.calls.empty());
}

// Wired by hand because CommandsFixture puts in the recording ops. The answer "unavailable"
// instead of "forbidden" shows that the page was allowed the op and the call reached the
// placeholder.
TEST(BrowserPage, UntilThePagesOpsExistAllowedOpsAreUnavailable) {
  ChromeFixture f;
  HeldLoop loop;
  UnavailablePageOps pages;
  BrowserCommandBodies commands(f.holder, loop, f.ops, pages);
  EXPECT_EQ(commands.browser_page({"btab-1-2", "", "qmapp://localhost/browser/settings.html"},
                                  "sites", "null"),
            core::Answer::error("unavailable"));
}

}  // namespace
}  // namespace qm::browser::testing
