// The new tab content, page sources and site reports against local servers.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "browser/remote/remote_content.h"
#include "browser/remote/user_agent.h"
#include "support/http_server.h"

namespace qm::browser {
namespace {

using qm::testing::TestHttpServer;
using qm::testing::TestRequest;
using qm::testing::TestResponse;

// Runs the browser's remote fetches against HTTP servers that live inside the test. A case gives
// the server a prepared answer, makes the call under test, then checks both the returned value and
// the requests the server recorded. The recorded requests are where the order of the calls, the
// user agent and the absence of cookies show. The helper below supplies a new client, so no state
// of an earlier case reaches the next one.
util::HttpClient client() {
  auto c = util::http_client();
  EXPECT_TRUE(c);
  return std::move(*c);
}

TEST(NewtabContent, TakesEachAnswerAsJsonWhateverTheOther) {
  struct Case {
    const char* name;
    TestResponse hero, today;
    NewtabContent want;
  };
  // A body counts when it parses as JSON, whatever the status: the 503 answer is kept, while the
  // empty 404 body gives nullopt. Kept text is written anew, so {"img": "a.jpg"} loses its space.
  const Case cases[] = {
      {"both",
       {200, {}, R"({"img": "a.jpg"})"},
       {200, {}, R"([1, 2])"},
       {R"({"img":"a.jpg"})", "[1,2]"}},
      {"hero not JSON", {200, {}, "<html>"}, {200, {}, R"({"t":1})"}, {std::nullopt, R"({"t":1})"}},
      {"an error status with a JSON body",
       {503, {}, R"({"down":true})"},
       {404, {}, ""},
       {R"({"down":true})", std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer server(
        [&](const TestRequest& r) { return r.path() == "/v1/hero" ? c.hero : c.today; });
    auto http = client();
    EXPECT_EQ(fetch_newtab_content(http, server.url("")), c.want);
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].path(), "/v1/hero");
    EXPECT_EQ(reqs[1].path(), "/v1/today");
    EXPECT_FALSE(reqs[0].has_header("cookie"));
  }
}

TEST(NewtabContent, AServiceThatNeverAnswersGivesNeitherAfterBothTimeOuts) {
  TestHttpServer server([](const TestRequest&) {
    TestResponse r;
    // The delay has to outlast both of the task's own time-outs, since those are what ends each
    // request here.
    r.delay = std::chrono::minutes(2);
    return r;
  });
  EXPECT_EQ(newtab_content_task(server.url("")), NewtabContent{});
  // Both were asked, the second after the first had given up.
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path(), "/v1/hero");
  EXPECT_EQ(reqs[1].path(), "/v1/today");
}

TEST(PageSource, IsTheBodyAsTextCutAt3MiB) {
  struct Case {
    const char* name;
    TestResponse answer;
    std::string want;
  };
  const std::string big(5 * 1024 * 1024, 'x');
  // 0xFF cannot occur in UTF-8 and becomes U+FFFD, the bytes EF BF BD. The literals are split
  // before "b" because a hex escape would take that letter as another digit.
  const Case cases[] = {
      {"a page", {200, {}, "<p>hi</p>"}, "<p>hi</p>"},
      {"a 404 page is its source too", {404, {}, "<h1>Not here</h1>"}, "<h1>Not here</h1>"},
      {"ill-formed bytes",
       {200,
        {},
        "a\xff"
        "b"},
       "a\xEF\xBF\xBD"
       "b"},
      {"5 MiB", {200, {}, big}, std::string(kPageSourceLimit, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer server([&](const TestRequest&) { return c.answer; });
    auto http = client();
    auto got = fetch_page_source(http, server.url("/page"));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, c.want);
    const auto reqs = server.requests("/page");
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].header("user-agent"), kDesktopUserAgent);
    EXPECT_FALSE(reqs[0].has_header("cookie"));
  }
  // A connection that fails gives an error with a text, unlike the 404 above, whose body is a
  // result.
  auto http = client();
  auto failed = fetch_page_source(http, "http://127.0.0.1:1/");
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().empty());
}

TEST(SiteReport, PostsTheBodyWithTheCookieOnlyWhenGiven) {
  // With a 500 for each report, the count of two below also shows that a refused report is not
  // sent again.
  TestHttpServer server([](const TestRequest&) { return TestResponse{500, {}, "no"}; });
  auto http = client();
  send_site_report(http, server.url(""), R"({"site":"a.test","note":"broken"})",
                   "qmk_session=s1; x=2");
  send_site_report(http, server.url(""), R"({"site":"b.test"})", std::nullopt);
  const auto reqs = server.requests("/v1/browser/report");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].body, R"({"site":"a.test","note":"broken"})");
  EXPECT_EQ(reqs[0].header("cookie"), "qmk_session=s1; x=2");
  EXPECT_FALSE(reqs[1].has_header("cookie"));
  // Offline: nothing to see, nothing thrown.
  send_site_report(http, "http://127.0.0.1:1", "{}", std::nullopt);
}

}  // namespace
}  // namespace qm::browser
