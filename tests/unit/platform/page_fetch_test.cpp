// The native fetch of a page's own file: what it is allowed to fetch, and what the command and
// the page see of each kind of answer.
#include "platform/page_fetch.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "support/http_server.h"

namespace qm::platform {
namespace {

using qm::testing::TestHttpServer;
using qm::testing::TestRequest;
using qm::testing::TestResponse;
using namespace std::chrono_literals;

TEST(PageFetch, OnlyAGetOrPostOfAnHttpUrlOfThePagesOwnOriginIsFetched) {
  struct Case {
    const char* url;
    const char* method;
    bool fetched;
  };
  const Case cases[] = {
      {"https://docs.example/v1/f/download?x=1", "GET", true},
      {"HTTPS://Docs.Example:443/v1/f", "GET", true},
      {"https://docs.example/v1/f/convert?to=pdf", "POST", true},
      {"https://docs.example/v1/f", "PUT", false},
      {"https://docs.example/v1/f", "post", false},
      {"https://docs.example/v1/f", "", false},
      {"https://docs.example.evil/v1/f", "GET", false},
      {"https://docs.example:8443/v1/f", "POST", false},
      {"http://docs.example/v1/f", "GET", false},
      {"https://user:pw@docs.example/v1/f", "GET", false},
      {"qmapp://docs.example/v1/f", "GET", false},
      {"/v1/f", "GET", false},
      {"not a url", "GET", false},
  };
  for (const Case& c : cases) {
    const auto f = page_fetch_of("https://docs.example/desktop/doc", c.url, {}, {}, c.method);
    EXPECT_EQ(f.has_value(), c.fetched) << c.method << " " << c.url;
    if (f) EXPECT_EQ(f->method, c.method);
  }
  // A local host page is fetched from its own port alone.
  EXPECT_TRUE(
      page_fetch_of("http://127.0.0.1:4100/desktop/doc", "http://127.0.0.1:4100/f", {}, {}));
  EXPECT_FALSE(
      page_fetch_of("http://127.0.0.1:4100/desktop/doc", "http://127.0.0.1:4101/f", {}, {}));
}

// Names are matched in any case, as "Cookie" and "Accept-Encoding" show. A name with a space is no
// valid header name, and a value with a line break would start a second header, so both are
// dropped whole instead of being repaired.
TEST(PageFetch, HeadersNoPageMaySetAreDropped) {
  const Headers asked = {
      {"accept", "*/*"},          {"x-doc-handle", "h-1"},          {"Cookie", "stolen=1"},
      {"host", "elsewhere"},      {"content-length", "3"},          {"Accept-Encoding", "gzip"},
      {"sec-fetch-mode", "cors"}, {"proxy-authorization", "x"},     {"origin", "https://elsewhere"},
      {"bad name", "x"},          {"x-split", "a\r\nx-injected: 1"}};
  const auto f = page_fetch_of("https://docs.example/p", "https://docs.example/f", asked, {});
  ASSERT_TRUE(f);
  // Two of the eleven headers are left, in the order they were given. A GET gets no Origin in
  // place of the one dropped.
  EXPECT_EQ(f->headers, (util::HttpHeaders{{"accept", "*/*"}, {"x-doc-handle", "h-1"}}));
  // A POST names the page's own origin, never the one the page gave.
  const auto post =
      page_fetch_of("https://docs.example/p", "https://docs.example/f", asked, {}, "POST");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->headers,
            (util::HttpHeaders{
                {"accept", "*/*"}, {"x-doc-handle", "h-1"}, {"Origin", "https://docs.example"}}));
}

// What one fetch gave: its failure, or the headers it set and its body as the command reads it.
struct Outcome {
  // Set only when the fetch failed before any body was handed over; a failure after that point is
  // in read_error.
  std::optional<std::string> failure;
  Headers set;
  std::string body;
  std::optional<std::string> read_error;
};

// Runs the exchange on a second thread and reads the body on this one, since the body is handed
// over while run is still at work. One of the two callbacks must come, and only once: without it
// the wait would not end, and a second set_value would throw.
Outcome fetch_once(PageFetchRun& run) {
  std::promise<void> decided;
  Outcome out;
  std::shared_ptr<BodyStream> body;
  std::thread t([&] {
    run.run(
        [&](Headers set, std::shared_ptr<BodyStream> b) {
          out.set = std::move(set);
          body = std::move(b);
          decided.set_value();
        },
        [&](std::string error) {
          out.failure = std::move(error);
          decided.set_value();
        });
  });
  // The callbacks write out and body on the other thread. Waiting for the promise orders those
  // writes before the reads below, so no lock is needed.
  decided.get_future().wait();
  if (body) {
    auto read = read_body_stream(*body);
    if (read) {
      out.body.assign(read->begin(), read->end());
    } else {
      out.read_error = read.error();
    }
    // This thread lets go of the stream before it joins, so it holds no part of the body while run
    // finishes.
    body.reset();
  }
  t.join();
  return out;
}

// Page and file share the test server's origin, so the fetch is allowed. The last argument pairs a
// header of the call with the answer's header that fills it: x-doc-version takes the value of
// x-wopi-itemversion.
Outcome fetch_once(const TestHttpServer& server, const std::string& path, std::size_t max) {
  auto f = page_fetch_of(server.url("/desktop/doc"), server.url(path), {{"accept", "*/*"}},
                         {{"x-doc-version", "x-wopi-itemversion"}});
  if (!f) return {"not fetched", {}, {}, {}};
  f->max = max;
  PageFetchRun run(std::move(*f));
  // The session cookie is added to the run itself. Passed among the page's headers it would have
  // been dropped.
  run.add_header("Cookie", "qm_s=t0ken");
  return fetch_once(run);
}

TEST(PageFetch, EachAnswerReachesTheCommandOrThePageAsTheBridgesOwnFetchDid) {
  const std::string file(300000, 'q');
  // Declared before the main server, whose handler refers to it, so that it is destroyed after
  // that server.
  TestHttpServer elsewhere([](const TestRequest&) { return TestResponse{200, {}, "other"}; });
  TestHttpServer server([&](const TestRequest& r) -> TestResponse {
    const std::string p = r.path();
    if (p == "/file") return {200, {{"x-wopi-itemversion", "12"}}, file};
    if (p == "/unversioned") return {200, {}, "abc"};
    if (p == "/empty") return {200, {{"x-wopi-itemversion", "3"}}, ""};
    if (p == "/gone")
      return {404, {{"Content-Type", "application/json"}}, R"({"error":"not_found"})"};
    if (p == "/broken") return {500, {}, "<html>oops</html>"};
    if (p == "/moved") return {302, {{"Location", "/file"}}, ""};
    if (p == "/away") return {302, {{"Location", elsewhere.url("/file")}}, ""};
    if (p == "/cut") return {.status = 200, .body = file, .cut_body_at = 1000};
    if (p == "/unbounded") return {.status = 200, .body = file, .no_length = true};
    return {404, {}, ""};
  });
  struct Case {
    const char* path;
    std::size_t max;
    std::optional<std::string> failure;
    Headers set;
    std::string body;
    std::optional<std::string> read_error;
  };
  // The stage of a failure decides where it shows. A declared length of 300000 over a limit of
  // 1000 fails before any body is handed over, while without a length the command has already
  // begun and the reading fails. An answer cut short also fails in the reading. An error code in a
  // JSON answer joins the message, but an HTML page does not. A redirect is followed within the
  // origin and fails outside it.
  const Case cases[] = {
      {"/file", kMaxRawBody, {}, {{"x-doc-version", "12"}}, file, {}},
      {"/unversioned", kMaxRawBody, {}, {}, "abc", {}},
      {"/empty", kMaxRawBody, {}, {{"x-doc-version", "3"}}, "", {}},
      {"/moved", kMaxRawBody, {}, {{"x-doc-version", "12"}}, file, {}},
      {"/gone", kMaxRawBody, "fetch failed: HTTP 404 not_found", {}, "", {}},
      {"/broken", kMaxRawBody, "fetch failed: HTTP 500", {}, "", {}},
      {"/away", kMaxRawBody, "fetch failed", {}, "", {}},
      {"/file", 1000, "too large", {}, "", {}},
      {"/unbounded", 1000, {}, {}, "", "too large"},
      {"/cut", kMaxRawBody, {}, {}, "", "fetch failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Outcome got = fetch_once(server, c.path, c.max);
    EXPECT_EQ(got.failure, c.failure);
    EXPECT_EQ(got.set, c.set);
    EXPECT_EQ(got.read_error, c.read_error);
    // Sizes are compared first and the contents only as true or false, so that a mismatch does not
    // print 300000 characters.
    EXPECT_EQ(got.body.size(), c.body.size());
    EXPECT_TRUE(got.body == c.body);
  }
  // The redirect to the other port was stopped before a request went out, so the cookie did not
  // reach that server.
  EXPECT_TRUE(elsewhere.requests().empty());
  const auto asked = server.requests("/file");
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0].header("cookie"), "qm_s=t0ken");
  EXPECT_EQ(asked[0].header("accept"), "*/*");
}

// A conversion's answer to a POST that sends nothing: the service sees an empty POST of the
// page's origin, and its version sets the call's.
TEST(PageFetch, APostSendsAnEmptyBodyAndItsAnswerReachesTheCommand) {
  const std::string file(200000, 'c');
  TestHttpServer server([&](const TestRequest& r) -> TestResponse {
    // Any other method is answered with an error, so a successful outcome already proves that a
    // POST was sent.
    if (r.method != "POST") return {405, {}, ""};
    return {200, {{"x-wopi-itemversion", "4"}}, file};
  });
  auto f = page_fetch_of(server.url("/desktop/doc"), server.url("/f/convert?to=odt"),
                         {{"accept", "*/*"}}, {{"x-doc-version", "x-wopi-itemversion"}}, "POST");
  ASSERT_TRUE(f);
  PageFetchRun run(std::move(*f));
  const Outcome got = fetch_once(run);
  EXPECT_EQ(got.failure, std::nullopt);
  EXPECT_EQ(got.set, (Headers{{"x-doc-version", "4"}}));
  EXPECT_TRUE(got.body == file);
  // Requests are looked up by path without the query, and exactly one is expected: the POST is not
  // repeated.
  const auto asked = server.requests("/f/convert");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].body, "");
  EXPECT_EQ(asked[0].header("content-length"), "0");
  EXPECT_FALSE(asked[0].has_header("content-type"));
  EXPECT_EQ(asked[0].header("origin"), "http://127.0.0.1:" + std::to_string(server.port()));
}

TEST(PageFetch, ARequestThatFailsIsAFetchFailure) {
  // The server lives only long enough to give a port number. Once it is destroyed nothing listens
  // there, and the connection fails.
  int port = 0;
  {
    TestHttpServer closed([](const TestRequest&) { return TestResponse{}; });
    port = closed.port();
  }
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  auto f = page_fetch_of(origin + "/desktop/doc", origin + "/file", {}, {});
  ASSERT_TRUE(f);
  PageFetchRun run(std::move(*f));
  EXPECT_EQ(fetch_once(run).failure, "fetch failed");
}

// A window that closes while its body arrives: the reading ends at once, and so does the
// exchange.
TEST(PageFetch, ACancelEndsTheReadingAndTheExchange) {
  // 4 MiB in pieces of 1024 bytes makes 4096 pieces, and at 50 ms each about 205 seconds, so the
  // body is still arriving when the cancel comes.
  TestHttpServer server([](const TestRequest&) {
    return TestResponse{.status = 200,
                        .body = std::string(4 << 20, 'x'),
                        .trickle_bytes = 1024,
                        .trickle_every = 50ms};
  });
  auto f = page_fetch_of(server.url("/desktop/doc"), server.url("/file"), {}, {});
  ASSERT_TRUE(f);
  PageFetchRun run(std::move(*f));
  // Hands the stream from the fetching thread to this one. The failure callback fulfils it too,
  // with null, or the get below would wait forever.
  std::promise<std::shared_ptr<BodyStream>> started;
  std::thread t([&] {
    run.run([&](Headers, std::shared_ptr<BodyStream> b) { started.set_value(std::move(b)); },
            [&](std::string e) {
              ADD_FAILURE() << e;
              started.set_value(nullptr);
            });
  });
  auto body = started.get_future().get();
  ASSERT_TRUE(body);
  std::vector<char> room(4096);
  // Reading once before the cancel makes sure that it strikes in the middle of a body and not
  // before the start.
  ASSERT_TRUE(body->read(room));  // the first bytes arrive
  run.cancel();
  auto read = read_body_stream(*body);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "cancelled");
  t.join();  // the exchange has ended, long before the 200 s the body takes
}

}  // namespace
}  // namespace qm::platform
