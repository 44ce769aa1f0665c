/*
 * Runs download retries against local HTTP servers and checks the request sent, the entry, the
 * file on disk and the saved list. RetryTest puts a failed entry and its partial file in place,
 * then calls run_download on the test's own thread or, for the double click, starts it through the
 * page op on a worker pool. The server answers by Mode, so the same client code meets a 206, a
 * 200, a 416, a short body and a missing length. The last test takes the cookie source alone: a
 * second thread asks it while the test's thread plays the UI loop.
 */
#include "browser/downloads/download_retry.h"
#include "browser/remote/user_agent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "browser/downloads/download_list.h"
#include "browser/downloads/store_cookies.h"
#include "browser/storage/record_json.h"
#include "pages_fixture.h"
#include "platform/fake/fake_platform.h"
#include "support/http_server.h"
#include "util/worker_pool.h"

namespace qm::browser::testing {
namespace {

namespace fs = std::filesystem;
using qm::testing::TestHttpServer;
using qm::testing::TestRequest;
using qm::testing::TestResponse;

// 6000 bytes that differ from position to position, so a misplaced byte shows.
std::string content() {
  std::string out;
  // Byte 0 is 'a' but byte 1000 is 'm' (1000 mod 26 is 12), so a whole body appended to a partial
  // file would not match.
  for (int i = 0; i < 6000; ++i) out += static_cast<char>('a' + i % 26);
  return out;
}

enum class Mode { range, ignore_range, refuse, cut, no_length };

// A file server that honours "Range: bytes=N-" or, by mode, ignores it, refuses it, cuts the
// body short or leaves the length out.
TestResponse serve(Mode mode, const TestRequest& r) {
  const std::string body = content();
  const std::string range = r.header("range");
  std::size_t from = 0;
  // The number ends at the dash: "bytes=1000-" gives 1000. Without the header, from stays 0, which
  // below means the whole file.
  if (range.starts_with("bytes=")) from = std::stoul(range.substr(6));
  switch (mode) {
    case Mode::refuse:
      return {416, {}, "", {}, {}};
    case Mode::ignore_range:
      // The body starts again at byte 0, so the client has to replace its partial file; appending
      // would leave 7000 bytes.
      return {200, {}, body, {}, {}};
    case Mode::no_length: {
      TestResponse res{200, {}, body, {}, {}};
      res.no_length = true;
      return res;
    }
    case Mode::cut:
      // The last field is where the body breaks off. From byte 1000 there are 5000 bytes to come
      // and 2500 are sent, so the file ends at 3500 of 6000. No Content-Range goes with it, so the
      // total has to come from 1000 plus the announced 5000.
      return {from ? 206 : 200, {}, body.substr(from), {}, body.substr(from).size() / 2};
    case Mode::range:
      break;
  }
  if (!from) return {200, {}, body, {}, {}};
  return {206,
          {{"Content-Range", "bytes " + std::to_string(from) + "-5999/6000"}},
          body.substr(from),
          {},
          {}};
}

class RetryTest : public ::testing::Test {
 protected:
  // A failed entry for `url` whose partial file holds the first `on_disk` bytes (none: no file).
  void failed_entry(const std::string& url, std::optional<std::size_t> on_disk,
                    bool is_private = false) {
    path = (pages.files.dir.path() / "file.bin").string();
    // The table tests reuse one fixture, so the file of the case before must go: nullopt stands
    // for no file at all, while 0 creates an empty one.
    fs::remove(path);
    if (on_disk) std::ofstream(path, std::ios::binary) << content().substr(0, *on_disk);
    Download d = download("1", url, "failed", path, is_private);
    // The entry's count agrees with the size of the file on disk, 0 when there is none.
    d.bytes = on_disk.value_or(0);
    *pages.browser->downloads.lock() = {d};
  }
  // Returns a copy, so a test can look at the entry while a worker changes it.
  Download entry() { return pages.browser->downloads.copy().front(); }
  std::string on_disk() { return qm::testing::read_file(path); }
  RetryEnv env() {
    RetryEnv e;
    // The hooks capture this fixture, so the env must not outlive it. They write plain members
    // without a lock, which is fine as long as run_download stays on the test's own thread.
    e.cookie_header = store_cookie_header(fake.loop, [this] { return view.get(); });
    e.refresh_pages = [this] { ++refreshes; };
    e.notify = [this](const std::string& title, const std::string& body) {
      notices.push_back(title + ": " + body);
    };
    return e;
  }
  void add_cookie(std::string name, std::string value, bool secure) {
    platform::Cookie c;
    c.name = std::move(name);
    c.value = std::move(value);
    // The host in a plain server.url, so these cookies match it but not a URL made with localhost.
    c.domain = "127.0.0.1";
    c.secure = secure;
    view->set_cookie(c);
  }

  PagesFixture pages;
  platform::fake::Platform fake;
  // Built from the loop and web of fake, so it has to be declared after fake, which also destroys
  // it first.
  std::unique_ptr<platform::fake::WebView> view = [this] {
    platform::WebViewOptions o;
    o.label = "main";
    return std::make_unique<platform::fake::WebView>(fake.loop, fake.web, "main", o);
  }();
  std::string path;
  int refreshes = 0;
  std::vector<std::string> notices;
};

TEST_F(RetryTest, ResumesRestartsOrFails) {
  struct Case {
    const char* name;
    Mode mode;
    std::optional<std::size_t> on_disk;
    std::string range_sent;  // "" for none
    std::string state;
    // A total of 0 means the length is not known, as after the 416 and when the server leaves it
    // out.
    std::uint64_t bytes, total;
    std::size_t file_size;
  };
  const Case cases[] = {
      {"206 appends", Mode::range, 1000, "bytes=1000-", "done", 6000, 6000, 6000},
      {"200 rewrites", Mode::ignore_range, 1000, "bytes=1000-", "done", 6000, 6000, 6000},
      {"no file, no range", Mode::range, std::nullopt, "", "done", 6000, 6000, 6000},
      {"empty file, no range", Mode::range, 0, "", "done", 6000, 6000, 6000},
      {"416 fails", Mode::refuse, 1000, "bytes=1000-", "failed", 1000, 0, 1000},
      {"cut short fails", Mode::cut, 1000, "bytes=1000-", "failed", 3500, 6000, 3500},
      {"no length is never incomplete", Mode::no_length, std::nullopt, "", "done", 6000, 0, 6000},
  };
  for (const Case& c : cases) {
    // A new server for each case starts with no requests, so the count below covers this case
    // only.
    TestHttpServer server([&](const TestRequest& r) { return serve(c.mode, r); });
    failed_entry(server.url("/file"), c.on_disk);
    notices.clear();
    // The whole transfer runs on this thread, so the checks that follow need no wait.
    run_download(*pages.browser, env(), "1");
    ASSERT_EQ(server.requests().size(), 1u) << c.name;
    const TestRequest sent = server.requests()[0];
    EXPECT_EQ(sent.header("range"), c.range_sent) << c.name;
    EXPECT_EQ(sent.header("user-agent"), kDesktopUserAgent) << c.name;
    EXPECT_EQ(entry().state, c.state) << c.name;
    EXPECT_EQ(entry().bytes, c.bytes) << c.name;
    EXPECT_EQ(entry().total, c.total) << c.name;
    // Comparing with a prefix checks order as well as size: after the 416 the first 1000 bytes
    // must be untouched, and after the cut the 2500 new ones must follow them without a gap.
    EXPECT_EQ(on_disk(), content().substr(0, c.file_size)) << c.name;
    EXPECT_EQ(notices, c.state == "done" ? std::vector<std::string>{"Download complete: file.bin "
                                                                    "saved to Downloads"}
                                         : std::vector<std::string>{})
        << c.name;
    // A failed retry is saved too, so the file must agree with the list whichever way the transfer
    // ended.
    auto saved = read_downloads(pages.files.text("downloads.json"));
    ASSERT_TRUE(saved) << c.name;
    EXPECT_EQ(saved->front().state, c.state) << c.name;
  }
}

TEST_F(RetryTest, CookiesOnlyForTheUrlItself) {
  struct Case {
    const char* name;
    bool is_private;
    bool https_only_cookie;
    std::string cookie_sent;
  };
  const Case cases[] = {
      {"normal entry", false, false, "n=2"},
      {"secure cookie stays off http", false, true, ""},
      {"private entry sends none", true, false, ""},
  };
  for (const Case& c : cases) {
    // The view and its jar outlive a case; without this the plain cookie of the first case would
    // still be sent in the second.
    view->cookie_jar().clear();
    if (c.https_only_cookie)
      add_cookie("s", "1", true);
    else
      add_cookie("n", "2", false);
    TestHttpServer server([](const TestRequest& r) { return serve(Mode::range, r); });
    failed_entry(server.url("/file"), std::nullopt, c.is_private);
    run_download(*pages.browser, env(), "1");
    ASSERT_EQ(server.requests().size(), 1u) << c.name;
    EXPECT_EQ(server.requests()[0].header("cookie"), c.cookie_sent) << c.name;
    EXPECT_EQ(entry().state, "done") << c.name;
    auto saved = read_downloads(pages.files.text("downloads.json"));
    ASSERT_TRUE(saved);
    // For a private entry the file is still written and readable, but holds an empty list.
    EXPECT_EQ(saved->empty(), c.is_private) << c.name;
  }
}

TEST_F(RetryTest, ARedirectToAnotherHostCarriesNoCookie) {
  add_cookie("n", "2", false);
  // Declared before the first server because that one's handler asks it for its URL.
  TestHttpServer target([](const TestRequest& r) { return serve(Mode::range, r); });
  TestHttpServer first([&](const TestRequest&) {
    return TestResponse{302, {{"Location", target.url("/file", "localhost")}}, "", {}, {}};
  });
  failed_entry(first.url("/file"), std::nullopt);
  run_download(*pages.browser, env(), "1");
  ASSERT_EQ(first.requests().size(), 1u);
  EXPECT_EQ(first.requests()[0].header("cookie"), "n=2");
  ASSERT_EQ(target.requests().size(), 1u);
  EXPECT_FALSE(target.requests()[0].has_header("cookie"));
  EXPECT_EQ(entry().state, "done");
}

TEST_F(RetryTest, NoClientOrNoEntry) {
  TestHttpServer server([](const TestRequest& r) { return serve(Mode::range, r); });
  failed_entry(server.url("/file"), 1000);
  RetryEnv e = env();
  // With no client the run ends before a request is made, and the entry keeps its failed state and
  // its 1000 bytes.
  e.make_client = [] { return util::Result<util::HttpClient>(util::fail("no client")); };
  run_download(*pages.browser, e, "1");
  EXPECT_EQ(entry().state, "failed");
  EXPECT_EQ(entry().bytes, 1000u);
  run_download(*pages.browser, env(), "gone");
  // Covers both runs above: neither the missing client nor the unknown id reached the server.
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(RetryTest, ASecondClickStartsNoSecondTransfer) {
  TestHttpServer server([](const TestRequest& r) {
    TestResponse res = serve(Mode::range, r);
    // Holds the answer back so that the first transfer is still running when the second click
    // comes.
    res.delay = std::chrono::milliseconds(300);
    return res;
  });
  failed_entry(server.url("/file"), 1000);
  util::WorkerPool pool;
  RetryEnv e;  // no cookie source: the view belongs to this thread
  ScriptedCall ctx = pages.context();
  // Puts the real start behind the op: the transfer runs on the pool while the op answers at once.
  ctx.actions.start_download_retry = [&](const std::string& id) {
    return start_download_retry(pool, *pages.browser, e, id);
  };
  EXPECT_EQ(pages.call(ctx, "download_retry", {{"id", "1"}}),
            core::Answer::json(R"({"started":true})"));
  EXPECT_EQ(pages.call(ctx, "download_retry", {{"id", "1"}}),
            core::Answer::json(R"({"started":false})"));
  // Waits about 5 seconds at most, 200 turns of 25 ms; a transfer that hangs then shows up in the
  // state check below.
  for (int i = 0; i < 200 && entry().state == "progress"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(entry().state, "done");
  EXPECT_EQ(server.requests().size(), 1u);
  // The 1000 bytes on disk and the 5000 fetched must join exactly; a second transfer writing to
  // the same file could spoil that.
  EXPECT_EQ(on_disk(), content());
}

}  // namespace
}  // namespace qm::browser::testing

namespace qm::browser::testing {
namespace {

// A retry asks from its own thread: the question waits for the UI thread, and a view that is
// gone, or a UI thread that never comes to it, answers no cookie.
TEST(StoreCookieHeader, AsksOnTheUiThread) {
  struct Case {
    const char* name;
    bool view_there;
    bool ui_runs;
    std::optional<std::string> header;
  };
  const Case cases[] = {
      {"view answers", true, true, "a=1; b=2"},
      {"view gone", false, true, std::nullopt},
      {"ui busy", true, false, std::nullopt},
  };
  for (const Case& c : cases) {
    platform::fake::Platform fake;
    platform::WebViewOptions o;
    o.label = "main";
    platform::fake::WebView view(fake.loop, fake.web, "main", o);
    for (const char* name : {"a", "b"}) {
      platform::Cookie k;
      k.name = name;
      k.value = name[0] == 'a' ? "1" : "2";
      k.domain = "site.test";
      view.set_cookie(k);
    }
    // The limit is long where the UI thread does answer, so a slow machine does not fail the case,
    // and 100 ms where it never will, so the case ends soon.
    auto header = store_cookie_header(
        fake.loop, [&]() -> platform::WebView* { return c.view_there ? &view : nullptr; },
        std::chrono::milliseconds(c.ui_runs ? 10'000 : 100));
    std::optional<std::string> got;
    std::atomic<bool> finished{false};
    std::thread retry([&] {
      // Written before finished is set and read after the join, so it needs no lock.
      got = header("https://site.test/file");
      finished = true;
    });
    // The loop has to be served before the join: the asking thread waits for this one, and joining
    // first would leave its question unanswered until the limit.
    while (!finished) {
      if (c.ui_runs) fake.loop.run_pending();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    retry.join();
    fake.loop.run_pending();  // a late question finds its waiter gone
    EXPECT_EQ(got, c.header) << c.name;
  }
}

}  // namespace
}  // namespace qm::browser::testing
