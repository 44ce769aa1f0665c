#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "docs/commands/assistant_command.h"
#include "support/answer_sink.h"
#include "support/fake_cookie_store.h"
#include "support/fake_doc_answers.h"
#include "support/http_server.h"

namespace qm::docs {
namespace {

const std::string kHandle = "0123456789abcdef0123456789abcdef";

struct NoLocalHost final : local::LocalDocHost {
  std::uint16_t port() override { return 0; }
  bool is_local_server_url(const util::Url&) override { return false; }
  void drop_files_for_handle(const std::string&) override {}
};

// The service is a loopback server whose answer each test sets.
struct Assistant : ::testing::Test {
  Assistant() {
    OpenDoc d;
    d.handle = kHandle;
    d.name = "Report.docx";
    d.source = DocSource::office(std::string(32, 'a'));
    (*docs.open_docs.lock())["doc-0"] = d;
  }
  core::Answer ai(const std::string& path, const std::string& body_json,
                  std::chrono::milliseconds timeout = kAssistantTimeout,
                  const std::string& handle = kHandle) {
    AssistantCommand command({docs, host, cookies, answers,
                              "http://127.0.0.1:" + std::to_string(origin_port()), timeout});
    core::Invocation call;
    call.command = "doc_ai";
    call.caller = {"doc-0", "doc-0", "https://localhost/desktop/doc"};
    call.payload = R"({"handle":")" + handle + R"(","path":)" + nlohmann::json(path).dump() +
                   R"(,"body":)" + body_json + "}";
    core::Answer got = core::Answer::error("no answer");
    call.resolver = qm::testing::resolver_to([&got](core::Answer a) { got = std::move(a); });
    command.doc_ai(std::move(call));
    return got;
  }
  int origin_port() const { return port_override ? port_override : server.port(); }

  Docs docs;
  NoLocalHost host;
  qm::testing::FakeCookieStore cookies;
  qm::testing::FakeDocAnswers answers;
  qm::testing::TestResponse reply{200, {{"content-type", "application/json"}}, R"({"ok":true})"};
  int port_override = 0;
  qm::testing::TestHttpServer server{[this](const qm::testing::TestRequest&) { return reply; }};
};

TEST_F(Assistant, PathsOutsideTheFourAndQueueWithoutBodyAreRefused) {
  struct Case {
    std::string path, body;
    core::Answer want;
  };
  const Case cases[] = {
      {"../run", "{}", core::Answer::error("forbidden")},
      {"delete", "{}", core::Answer::error("forbidden")},
      {"", "{}", core::Answer::error("forbidden")},
      {"run/../status", "null", core::Answer::error("forbidden")},
      {"queue", "null", core::Answer::error("missing body")},
  };
  for (const auto& c : cases) EXPECT_EQ(ai(c.path, c.body), c.want) << c.path;
  EXPECT_EQ(ai("status", "null", kAssistantTimeout, std::string(32, 'f')),
            core::Answer::error("forbidden"));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(answers.queued.empty());
}

TEST_F(Assistant, QueueAndQueuedGoToTheOfflineStateUnderTheDocumentsName) {
  EXPECT_EQ(ai("queue", R"({"text":"x","action":"summarise"})"),
            core::Answer::json(R"({"__status":202,"ok":true,"queued":"id-1"})"));
  // The body keeps the page's member order.
  EXPECT_EQ(answers.queued,
            std::vector<std::string>{R"(Report.docx {"text":"x","action":"summarise"})"});
  answers.queue_error = "Too many queued requests.";
  EXPECT_EQ(ai("queue", "{}"), core::Answer::error("Too many queued requests."));

  answers.items = R"([{"id":"a","body":{},"queued_ms":1,"result":null}])";
  EXPECT_EQ(ai("queued", R"({"take":"a"})"),
            core::Answer::json(
                R"({"__status":200,"items":[{"id":"a","body":{},"queued_ms":1,"result":null}]})"));
  EXPECT_TRUE(ai("queued", R"({"take":7})").ok);
  EXPECT_TRUE(ai("queued", "null").ok);
  EXPECT_EQ(answers.listed,
            (std::vector<std::string>{"Report.docx a", "Report.docx -", "Report.docx -"}));
}

TEST_F(Assistant, ServiceAnswersPassWithTheirStatus) {
  struct Case {
    int status;
    std::string body, want;
  };
  const Case cases[] = {
      {200, R"({"ok":true,"result":"Short."})", R"({"ok":true,"result":"Short.","__status":200})"},
      {500, "<html><body>Internal error</body></html>", R"({"__status":500})"},
      {401, R"({"error":"unauthorized"})", R"({"error":"unauthorized","__status":401})"},
      {200, "[1,2]", "[1,2]"},
      {200, "", R"({"__status":200})"},
  };
  for (const auto& c : cases) {
    reply.status = c.status;
    reply.body = c.body;
    EXPECT_EQ(ai("run", R"({"action":"summarise"})"), core::Answer::json(c.want)) << c.body;
  }
}

TEST_F(Assistant, RequestsCarryEveryMainCookieInOrderAndTheJsonBody) {
  cookies.add("lang", "en");
  cookies.add("qmk_session", "s3cret");
  cookies.add("zz", "1");
  ASSERT_TRUE(ai("run", R"({"b":1,"a":"x"})").ok);
  ASSERT_TRUE(ai("status", "null").ok);
  cookies.jar.clear();
  ASSERT_TRUE(ai("run", "null").ok);

  const auto runs = server.requests("/v1/docs-ai/run");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].method, "POST");
  EXPECT_EQ(runs[0].body, R"({"b":1,"a":"x"})");
  EXPECT_EQ(runs[0].header("cookie"), "lang=en; qmk_session=s3cret; zz=1");
  EXPECT_EQ(runs[0].header("accept"), "application/json");
  EXPECT_EQ(runs[1].body, "null");
  EXPECT_FALSE(runs[1].has_header("cookie"));
  const auto status = server.requests("/v1/docs-ai/status");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].method, "GET");
  EXPECT_TRUE(status[0].body.empty());
  EXPECT_EQ(status[0].header("cookie"), "lang=en; qmk_session=s3cret; zz=1");
}

TEST_F(Assistant, AServiceThatNeverAnswersOrIsNotThereIsOffline) {
  // Long enough that an answer could only come if the limit did not hold.
  reply.delay = std::chrono::seconds(30);
  EXPECT_EQ(ai("run", "{}", std::chrono::milliseconds(300)),
            core::Answer::json(R"({"__status":0,"error":"offline"})"));

  port_override = 1;  // nothing listens there
  EXPECT_EQ(ai("status", "null"), core::Answer::json(R"({"__status":0,"error":"offline"})"));
}

}  // namespace
}  // namespace qm::docs
