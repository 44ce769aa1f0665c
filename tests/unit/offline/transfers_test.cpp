/*
 * Checks the single HTTP exchanges that syncing is built from, each against a local server with
 * canned answers. A test calls the transfer through an HTTP client, then compares both the value
 * it returns and the request the server recorded. Failures come back as values with a short text
 * such as "open: HTTP 403", and these texts are compared exactly. The last tests pass a
 * TransferLimits to show how a stalled service, a quit and an oversized answer end a transfer.
 */
#include "offline/transfers/service_transfers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/http_server.h"

namespace qm::offline {
namespace {

using qm::testing::TestHttpServer;
using qm::testing::TestRequest;
using qm::testing::TestResponse;

std::string origin_of(const TestHttpServer& s) {
  return "http://127.0.0.1:" + std::to_string(s.port());
}

// Throws because a fatal gtest assertion cannot be used in a function that returns a value; gtest
// reports the exception as a failure of the calling test.
util::HttpClient client() {
  auto c = util::http_client();
  if (!c) throw std::runtime_error(c.error());
  return std::move(*c);
}

TEST(Transfers, HealthProbe) {
  // The probe asks whether the service can be reached, not whether it is well: 404 and 503 still
  // count as up, while 500 and 502 count as down.
  for (auto [status, up] :
       {std::pair{200, true}, {404, true}, {503, true}, {500, false}, {502, false}}) {
    // Copied by an init-capture, which also works where a structured binding cannot be captured by
    // name.
    TestHttpServer s([status = status](const TestRequest& r) {
      return r.path() == "/v1/office/health" ? TestResponse{status} : TestResponse{418};
    });
    auto c = client();
    EXPECT_EQ(probe_office_health(c, origin_of(s)), up) << status;
  }
  TestHttpServer slow([](const TestRequest&) {
    TestResponse r{200};
    // The answer would be a 200, but nine seconds is longer than the probe waits under its default
    // limits, so it reports the service as down.
    r.delay = std::chrono::seconds(9);
    return r;
  });
  auto c = client();
  EXPECT_FALSE(probe_office_health(c, origin_of(slow)));
}

TEST(Transfers, StatusHours) {
  struct Case {
    int status;
    std::string body;
    StatusAnswer::Kind kind;
    // Whole numbers are held between 1 and 24: 0 becomes 1, 5 stays and 30 becomes 24. Anything
    // else (a negative number, a fraction, a string, or a body that is no object) gives the
    // default of 24.
    std::uint32_t hours;
  } cases[] = {
      {200, R"({"offline_grace_hours":0})", StatusAnswer::Kind::signed_in, 1},
      {200, R"({"offline_grace_hours":5})", StatusAnswer::Kind::signed_in, 5},
      {200, R"({"offline_grace_hours":30})", StatusAnswer::Kind::signed_in, 24},
      {200, R"({"offline_grace_hours":-5})", StatusAnswer::Kind::signed_in, 24},
      {200, R"({"offline_grace_hours":2.5})", StatusAnswer::Kind::signed_in, 24},
      {200, R"({"offline_grace_hours":"12"})", StatusAnswer::Kind::signed_in, 24},
      {200, R"([12])", StatusAnswer::Kind::signed_in, 24},
      {204, "not json", StatusAnswer::Kind::signed_in, 24},
      {401, "{}", StatusAnswer::Kind::unauthorized, 24},
      {403, "{}", StatusAnswer::Kind::failed, 24},
      {500, "{}", StatusAnswer::Kind::failed, 24},
  };
  // Any of the 2xx answers here means signed in, even a 204 whose body is not JSON. Only 401 means
  // signed out; 403 and 500 are mere failures, so a passing fault does not end a session.
  for (const Case& c : cases) {
    TestHttpServer s([&c](const TestRequest&) { return TestResponse{c.status, {}, c.body}; });
    auto cl = client();
    const StatusAnswer a = fetch_docs_ai_status(cl, origin_of(s), "qmk_session=t");
    EXPECT_EQ(a.kind, c.kind) << c.body;
    // Hours mean something only when signed in; the 24 in the other rows is a filler.
    if (a.kind == StatusAnswer::Kind::signed_in) {
      EXPECT_EQ(a.hours, c.hours) << c.body;
    }
    EXPECT_EQ(s.requests().at(0).header("cookie"), "qmk_session=t");
  }
}

TEST(Transfers, AssistantAnswers) {
  struct Case {
    int status;
    std::string body;
    // True for 404 and 503 as well: such answers are handed on with their status inside, and only
    // the 502 row is an error.
    bool ok;
    // The answer when `ok`, otherwise the error text. A body that is not JSON is replaced by an
    // object holding just the status, and an array passes unchanged because it has no member to
    // put the status in.
    std::string want;
  } cases[] = {
      // The service's members keep their order; the status goes last, or where it stood.
      {404, R"({"error":"gone"})", true, R"({"error":"gone","__status":404})"},
      {200, "not json", true, R"({"__status":200})"},
      {200, R"({"__status":"x","a":1})", true, R"({"__status":200,"a":1})"},
      {200, R"([1,2])", true, "[1,2]"},
      {503, R"({"busy":true})", true, R"({"busy":true,"__status":503})"},
      {502, "{}", false, "HTTP 502"},
  };
  for (const Case& c : cases) {
    TestHttpServer s([&c](const TestRequest&) { return TestResponse{c.status, {}, c.body}; });
    auto cl = client();
    auto a = run_docs_ai(cl, origin_of(s), "k=v", R"({"q":1})");
    ASSERT_EQ(a.ok(), c.ok) << c.body;
    EXPECT_EQ(a.ok() ? *a : a.error(), c.want);
    const TestRequest r = s.requests().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path(), "/v1/docs-ai/run");
    EXPECT_EQ(r.body, R"({"q":1})");
    EXPECT_EQ(r.header("content-type"), "application/json");
  }
}

TEST(Transfers, DownloadAndCopyUpload) {
  TestHttpServer s([](const TestRequest& r) {
    if (r.path() == "/v1/office/files/a1/download") {
      // DEL is not allowed in a header value, so the version comes back empty while the bytes are
      // kept. The tab in the next answer is allowed and survives.
      return TestResponse{200, {{"x-wopi-itemversion", "v\x7f"}}, "bytes"};
    }
    if (r.path() == "/v1/office/files/b2/download") {
      return TestResponse{200, {{"x-wopi-itemversion", "v\t3"}}, "more"};
    }
    if (r.method == "PUT" && r.path() == "/v1/office/files") return TestResponse{201};
    return TestResponse{404};
  });
  auto c = client();
  auto d = download_cloud_file(c, origin_of(s), "k=v", "a1");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->version, "");
  EXPECT_EQ(d->bytes, "bytes");
  EXPECT_EQ(download_cloud_file(c, origin_of(s), "k=v", "b2")->version, "v\t3");
  EXPECT_EQ(download_cloud_file(c, origin_of(s), "k=v", "zz").error(), "download: HTTP 404");
  // The error is "bad id" and not the server's 404: the id would become part of the URL path, so
  // one with a slash or dots is refused beforehand.
  EXPECT_EQ(download_cloud_file(c, origin_of(s), "k=v", "../x").error(), "bad id");

  ASSERT_TRUE(upload_cloud_copy(c, origin_of(s), "k=v", "My file (1).docx", "doc").ok());
  const auto puts = s.requests("/v1/office/files");
  ASSERT_EQ(puts.size(), 1u);
  // The name travels in the query, so the space and both parentheses are percent-encoded; the dot
  // stays as it is.
  EXPECT_EQ(puts[0].target, "/v1/office/files?name=My%20file%20%281%29.docx");
  EXPECT_EQ(puts[0].header("content-type"), "application/octet-stream");
  EXPECT_EQ(puts[0].body, "doc");
  TestHttpServer refuse([](const TestRequest&) { return TestResponse{413}; });
  EXPECT_EQ(upload_cloud_copy(c, origin_of(refuse), "k=v", "n", "b").error(), "copy: HTTP 413");
}

// The service's document storage with one file; answers can be changed per case.
struct Wopi {
  int open_status = 200;
  // The slash and the space would spoil a query string if sent raw. The token must arrive as
  // t%2Fk%20n.
  std::string open_body = R"({"access_token":"t/k n"})";
  std::string info_body = R"({"Version":"8","LastModifiedTime":"2026-01-01T00:00:00Z"})";
  int put_status = 200;
  // Comes after the values its callback reads, so they are built before the first request and
  // destroyed after the server.
  TestHttpServer server{[this](const TestRequest& r) {
    if (r.path() == "/v1/office/files/f1/open") return TestResponse{open_status, {}, open_body};
    if (r.path() == "/wopi/files/f1") return TestResponse{200, {}, info_body};
    if (r.path() == "/wopi/files/f1/contents") {
      return TestResponse{put_status, {{"x-wopi-itemversion", "9"}}, ""};
    }
    return TestResponse{404};
  }};
  std::vector<TestRequest> puts() const { return server.requests("/wopi/files/f1/contents"); }
};

TEST(Transfers, WriteBackTable) {
  using Kind = WriteBackOutcome::Kind;
  struct Case {
    const char* name;
    // Left empty in rows that use the default answers.
    std::function<void(Wopi&)> setup;
    // The version the edit was made from. The service reports 8, so "8" matches and "7" is stale.
    std::string base;
    // Writes in spite of a stale base.
    bool force;
    Kind kind;
    // Depends on the outcome: the new version when saved, the reason on an error, and empty on a
    // conflict.
    std::string text;
    // Whether the contents request went out at all. A stale base is caught before it, from the
    // file info, while a 409 is a conflict that only shows on the write itself.
    bool sent;
    // Whether the write carried the time stamp header. A forced write leaves it out, so the
    // service gets no time to compare with its own.
    bool timestamp;
  } cases[] = {
      {"same base", {}, "8", false, Kind::saved, "9", true, true},
      {"empty base never conflicts here", {}, "", false, Kind::saved, "9", true, true},
      {"stale base", {}, "7", false, Kind::conflict, "", false, false},
      {"stale base forced: no time stamp", {}, "7", true, Kind::saved, "9", true, false},
      {"no Version with a base", [](Wopi& w) { w.info_body = "{}"; }, "7", false, Kind::conflict,
       "", false, false},
      {"409 on the write", [](Wopi& w) { w.put_status = 409; }, "", false, Kind::conflict, "", true,
       true},
      {"write refused", [](Wopi& w) { w.put_status = 500; }, "8", false, Kind::error,
       "put: HTTP 500", true, true},
      {"open refused", [](Wopi& w) { w.open_status = 403; }, "8", false, Kind::error,
       "open: HTTP 403", false, false},
      {"no token", [](Wopi& w) { w.open_body = "{}"; }, "8", false, Kind::error, "no token", false,
       false},
      {"token a number", [](Wopi& w) { w.open_body = R"({"access_token":5})"; }, "8", false,
       Kind::error, "no token", false, false},
      {"info not JSON", [](Wopi& w) { w.info_body = "<html>"; }, "8", false, Kind::error,
       "error decoding response body", false, false},
  };
  for (const Case& c : cases) {
    Wopi w;
    // Calling an empty std::function throws, so rows without a setup are skipped here.
    if (c.setup) c.setup(w);
    const std::string origin = "http://127.0.0.1:" + std::to_string(w.server.port());
    auto cl = client();
    const WriteBackOutcome out = wopi_write_back(cl, origin, "k=v", "f1", "DOC", c.base, c.force);
    EXPECT_EQ(out.kind, c.kind) << c.name;
    EXPECT_EQ(out.text, c.text) << c.name;
    const auto puts = w.puts();
    ASSERT_EQ(puts.size(), c.sent ? 1u : 0u) << c.name;
    // Nothing was recorded for such a row, so puts[0] below would read past the end.
    if (!c.sent) continue;
    EXPECT_EQ(puts[0].body, "DOC") << c.name;
    EXPECT_EQ(puts[0].header("X-WOPI-Override"), "PUT") << c.name;
    EXPECT_EQ(puts[0].has_header("X-COOL-WOPI-Timestamp"), c.timestamp) << c.name;
    EXPECT_EQ(puts[0].target, "/wopi/files/f1/contents?access_token=t%2Fk%20n") << c.name;
  }
  Wopi w;
  auto cl = client();
  // Refused before the first step: the server of this case must see no request at all, not even
  // the one that opens the file.
  EXPECT_EQ(wopi_write_back(cl, "http://127.0.0.1:" + std::to_string(w.server.port()), "k=v",
                            "f1/../x", "D", "", false)
                .text,
            "bad id");
  EXPECT_TRUE(w.server.requests().empty());
}

// A service that takes the connection and sends nothing; it tells when the request is in.
struct SilentService {
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0;
  TestHttpServer server{[this](const TestRequest&) {
    {
      std::lock_guard lock(mu);
      ++arrived;
    }
    cv.notify_all();
    TestResponse r{200, {}, R"({"access_token":"tok"})"};
    // Far beyond the limits set below, so a transfer that ends earlier was ended by its limit or
    // by the quit.
    r.delay = std::chrono::seconds(40);
    return r;
  }};
  // Waits on a count, not on the bare signal, so a request that came in before this call is not
  // missed.
  void wait_for_request() {
    std::unique_lock lock(mu);
    cv.wait(lock, [this] { return arrived > 0; });
  }
};

TEST(Transfers, AStalledServiceEndsEveryTransfer) {
  SilentService s;
  TransferLimits limits;
  // Without this one-second limit the calls below could sit through the 40s delay. They share one
  // client, which must stay usable after a request has timed out.
  limits.stall = std::chrono::seconds(1);
  auto c = client();
  const std::string origin = origin_of(s.server);
  EXPECT_FALSE(probe_office_health(c, origin, limits));
  EXPECT_EQ(wopi_write_back(c, origin, "k=v", "f", "bytes", "1", false, limits).kind,
            WriteBackOutcome::Kind::error);
  EXPECT_FALSE(download_cloud_file(c, origin, "k=v", "f", limits));
  EXPECT_FALSE(upload_cloud_copy(c, origin, "k=v", "n.docx", "bytes", limits));
}

TEST(Transfers, AQuitEndsWhatRuns) {
  SilentService s;
  std::atomic<bool> stop{false};
  TransferLimits limits;
  // The limits keep only a pointer, so `stop` has to outlive the transfer.
  limits.stop = &stop;
  std::thread quit([&] {
    // Setting the flag only once the request is in makes sure that it ends a running transfer and
    // not one that has yet to start.
    s.wait_for_request();
    stop = true;
  });
  auto c = client();
  const auto out = wopi_write_back(c, origin_of(s.server), "k=v", "f", "bytes", "1", false, limits);
  // Joined before the checks, since destroying a joinable std::thread ends the program.
  quit.join();
  EXPECT_EQ(out.kind, WriteBackOutcome::Kind::error);
  EXPECT_EQ(out.text, "cancelled");
}

TEST(Transfers, AnAnswerBeyondTheLargestDocumentIsRefused) {
  TestHttpServer s([](const TestRequest&) {
    return TestResponse{200, {}, std::string(2000, 'x')};
  });
  TransferLimits limits;
  // The limit is inclusive: 2000 bytes are refused at 1999 and accepted whole at 2000.
  limits.max_body = 1999;
  auto c = client();
  auto refused = download_cloud_file(c, origin_of(s), "k=v", "f", limits);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "answer too large");
  limits.max_body = 2000;
  auto whole = download_cloud_file(c, origin_of(s), "k=v", "f", limits);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->bytes.size(), 2000u);
  // The default is 50 MiB, 50 * 1024 * 1024 bytes.
  EXPECT_EQ(TransferLimits{}.max_body, 52428800u);
}

}  // namespace
}  // namespace qm::offline
