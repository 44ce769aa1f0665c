// The transport over real loopback sockets: a handler that reads one request and its body and
// answers what it read, driven by raw clients.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "local/transport/body_budget.h"
#include "local/transport/listener.h"
#include "local/transport/request_handler.h"
#include "local/transport/request_reader.h"
#include "local/transport/response_writer.h"
#include "loopback_client.h"
#include "support/run_until.h"

namespace qm::local {
namespace {

using namespace std::chrono_literals;
using testing::body_of;
using testing::Client;

// Answers {"path", "body"} or {"error"} with the body error; nothing when the head fails. A
// body sent to /size is answered by its size and digest: echoing megabytes as JSON takes the
// sanitizers most of a minute on a loaded machine.
class EchoHandler final : public ConnectionHandler {
 public:
  explicit EchoHandler(std::size_t budget = 256u << 20) : budget(budget) {}
  void handle(Connection& c) override {
    auto head = read_request_head(c);
    if (!head) {
      head_errors.push_back(head.error());
      return;
    }
    auto& h = *head;
    const LocalRequest r = parse_request_head(std::move(h.head), std::move(h.rest));
    const RequestBody body = read_request_body(c, r, budget);
    if (r.path == "/hold") {  // with its body's lease
      ++holding;
      while (!release) std::this_thread::sleep_for(5ms);
    }
    if (body.error) {
      write_json_error(c, 413, *body.error);
      return;
    }
    if (r.path == "/size") {
      write_json(c, 200,
                 {{"path", r.path},
                  {"size", body.bytes.size()},
                  {"hash", std::hash<std::string>()(body.bytes)}});
      return;
    }
    write_json(c, 200, {{"path", r.path}, {"body", body.bytes}});
  }
  BodyBudget budget;
  std::vector<std::string> head_errors;  // read after the connection closed
  std::atomic<int> holding{0};
  std::atomic<bool> release{false};
};

class HostConnections : public ::testing::Test {
 protected:
  void start(std::size_t budget = 256u << 20) {
    handler = std::make_unique<EchoHandler>(budget);
    auto started = Listener::start(*handler);
    ASSERT_TRUE(started);
    listener = std::move(*started);
    ASSERT_NE(listener->port(), 0);
  }
  void SetUp() override { start(); }
  std::string exchange(const std::string& request) {
    Client c(listener->port());
    c.send(request);
    return c.answer();
  }
  void TearDown() override {
    if (handler) handler->release = true;
  }

  std::unique_ptr<EchoHandler> handler;
  std::unique_ptr<Listener> listener;  // goes first: it waits for the handler's threads
};

TEST_F(HostConnections, BodiesByLengthAndChunks) {
  const std::string a26(26, 'a');
  struct Row {
    std::string request;
    std::string body;  // the answer's body
  } rows[] = {
      {"POST /a HTTP/1.1\r\nContent-Length: +5\r\n\r\nhelloEXTRA",
       R"({"body":"hello","path":"/a"})"},
      {"POST /a HTTP/1.1\r\nContent-Length: five\r\n\r\nhello", R"({"body":"","path":"/a"})"},
      // Leading zeros are still a number, however many.
      {"POST /a HTTP/1.1\r\nContent-Length: 00000000000000000000003\r\n\r\nhello",
       R"({"body":"hel","path":"/a"})"},
      {"POST /a HTTP/1.1\r\nContent-Length: 00000000000000000000062914561\r\n\r\n",
       R"({"error":"body too large"})"},
      {"POST /a HTTP/1.1\r\nContent-Length: 18446744073709551616\r\n\r\nhello",
       R"({"body":"","path":"/a"})"},
      {"POST /a HTTP/1.1\r\n\r\nhello", R"({"body":"","path":"/a"})"},
      {"POST /c HTTP/1.1\r\nTransfer-Encoding: gzip, CHUNKED\r\nContent-Length: 2\r\n\r\n"
       "1A;x=y\r\n" +
           a26 + "\r\n0\r\n\r\n",
       R"({"body":")" + a26 + R"(","path":"/c"})"},
      {"POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nnothex\r\n",
       R"({"error":"bad chunk"})"},
      {"POST /big HTTP/1.1\r\nContent-Length: 62914561\r\n\r\n", R"({"error":"body too large"})"},
  };
  for (const Row& r : rows) EXPECT_EQ(body_of(exchange(r.request)), r.body) << r.request;

  // The body arrives in pieces, the last one after a pause.
  Client slow(listener->port());
  slow.send("POST /s HTTP/1.1\r\nContent-Length: 70000\r\n\r\n" + std::string(40000, 'x'));
  std::this_thread::sleep_for(50ms);
  slow.send(std::string(30000, 'y'));
  const auto answer = nlohmann::json::parse(body_of(slow.answer()));
  EXPECT_EQ(answer["body"].get<std::string>(), std::string(40000, 'x') + std::string(30000, 'y'));

  // The peer stops sending before the end.
  Client short_body(listener->port());
  short_body.send("POST /s HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
  short_body.close_sending();
  EXPECT_EQ(body_of(short_body.answer()), R"({"error":"short body"})");
}

TEST_F(HostConnections, HeadsPastTheLimitAreClosedUnanswered) {
  const std::string fits = "GET /f HTTP/1.1\r\nX: " + std::string(65000, 'h') + "\r\n\r\n";
  EXPECT_EQ(body_of(exchange(fits)), R"({"body":"","path":"/f"})");
  const std::string endless = "GET /f HTTP/1.1\r\nX: " + std::string(70000, 'h');
  EXPECT_EQ(exchange(endless), "");
  Client quiet(listener->port());
  quiet.close_sending();
  EXPECT_EQ(quiet.answer(), "");
  listener.reset();  // every connection is done: the errors are all in
  EXPECT_EQ(handler->head_errors, (std::vector<std::string>{"head too large", ""}));
}

// The sixty-fifth connection is closed unanswered while sixty-four are held; once they end, the
// host takes new ones again. Twice: the threads that served the first round have ended or wait
// again, and the second round must still get a thread a connection and be capped the same way.
TEST_F(HostConnections, AtMostSixtyFourOpenConnections) {
  const auto deadline = std::chrono::steady_clock::now() + 40s;
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    handler->holding = 0;
    handler->release = false;
    std::vector<std::unique_ptr<Client>> held;
    for (std::size_t i = 0; i < Listener::kMaxConnections; ++i) {
      held.push_back(std::make_unique<Client>(listener->port()));
      held.back()->send("GET /hold HTTP/1.1\r\n\r\n");
    }
    while (handler->holding < 64 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    ASSERT_EQ(handler->holding, 64);
    Client extra(listener->port());
    extra.send("GET /extra HTTP/1.1\r\n\r\n");
    EXPECT_EQ(extra.answer(), "");
    handler->release = true;
    for (auto& c : held) EXPECT_EQ(body_of(c->answer()), R"({"body":"","path":"/hold"})");
    held.clear();
    while (listener->open_connections() > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    EXPECT_EQ(body_of(exchange("GET /next HTTP/1.1\r\n\r\n")), R"({"body":"","path":"/next"})");
  }
}

// Bodies held at once share one budget: past it a body is refused, and given back it is free.
TEST_F(HostConnections, BodiesShareOneBudget) {
  listener.reset();
  start(100000);
  Client first(listener->port());
  first.send("POST /hold HTTP/1.1\r\nContent-Length: 60000\r\n\r\n" + std::string(60000, 'a'));
  (void)qm::testing::run_until([&] { return handler->holding >= 1; }, 10s);
  ASSERT_EQ(handler->holding, 1);
  const std::string second =
      "POST /b HTTP/1.1\r\nContent-Length: 90000\r\n\r\n" + std::string(90000, 'b');
  EXPECT_EQ(body_of(exchange(second)), R"({"error":"body too large"})");
  handler->release = true;
  EXPECT_EQ(nlohmann::json::parse(body_of(first.answer()))["body"].get<std::string>().size(),
            60000u);
  listener.reset();  // the first connection's thread has given its lease back
  EXPECT_EQ(handler->budget.in_use(), 0u);
  start(100000);
  EXPECT_EQ(nlohmann::json::parse(body_of(exchange(second)))["body"].get<std::string>().size(),
            90000u);
}

class PathRoutes final : public RequestRoutes {
 public:
  void route(Connection& c, const LocalRequest& r, BodyBudget&) override {
    write_response(c, 200, "text/plain", {}, r.path);
  }
};

// Any local program can open connections. Sixty-four that send their heads a byte at a time
// hold every place only until the head's deadline; then the host's own page is answered.
TEST(HostAttacks, TricklingHeadsAreCutAndThePageIsAnsweredAfter) {
  PathRoutes routes;
  testing::RunningHost running(routes);
  std::vector<std::unique_ptr<Client>> attackers;
  for (std::size_t i = 0; i < Listener::kMaxConnections; ++i)
    attackers.push_back(std::make_unique<Client>(running.port()));
  const auto t0 = std::chrono::steady_clock::now();
  std::size_t cut = 0;
  // Ten times the deadline: past it the attack has won.
  while (cut < attackers.size() && std::chrono::steady_clock::now() - t0 < 10 * kHeadDeadline) {
    cut = 0;
    for (auto& a : attackers) {
      if (a->closed_by_host(0ms)) {
        ++cut;
      } else {
        a->send("G");
      }
    }
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(cut, attackers.size());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2 * kHeadDeadline);
  EXPECT_EQ(body_of(running.ask("GET /desktop/doc HTTP/1.1\r\n" + running.host_header() + "\r\n")),
            "/desktop/doc");
}

// Heads that announce the largest body and send none of it take no room from the budget: a
// document of 20 MiB still goes in beside them.
TEST_F(HostConnections, AnnouncedBodiesCostNothingUntilTheyArrive) {
  std::vector<std::unique_ptr<Client>> announced;
  for (int i = 0; i < 4; ++i) {
    announced.push_back(std::make_unique<Client>(listener->port()));
    announced.back()->send("POST /a HTTP/1.1\r\nContent-Length: 62914560\r\n\r\n");
  }
  (void)qm::testing::run_until([&] { return handler->budget.in_use() >= 4 * kBodyPiece; }, 10s);
  ASSERT_GE(handler->budget.in_use(), 4 * kBodyPiece) << "the four are reading their bodies";
  const std::string doc(20u << 20, 'd');
  const std::string answer = exchange(
      "POST /size HTTP/1.1\r\nContent-Length: " + std::to_string(doc.size()) + "\r\n\r\n" + doc);
  const auto got = nlohmann::json::parse(body_of(answer), nullptr, false);
  ASSERT_TRUE(got.is_object()) << answer.substr(0, 200);
  EXPECT_EQ(got.value("size", std::size_t{0}), doc.size());
  EXPECT_EQ(got.value("hash", std::size_t{0}), std::hash<std::string>()(doc));
}

TEST(HostRequests, RefusedRequestsGetForbiddenAndOthersReachTheRoutes) {
  PathRoutes routes;
  testing::RunningHost running(routes);
  const std::string host = running.host_header();
  auto ask = [&](const std::string& request) { return running.ask(request); };
  EXPECT_EQ(ask("GET /desktop/doc HTTP/1.1\r\n" + host + "\r\n"),
            response_bytes(200, "text/plain", {}, "/desktop/doc"));
  EXPECT_EQ(ask("GET /desktop/doc HTTP/1.1\r\nHost: rebound.example\r\n\r\n"),
            response_bytes(403, "application/json", {}, R"({"error":"forbidden"})"));
  EXPECT_EQ(ask("GET /desktop/doc HTTP/1.1\r\n" + host + "Origin: null\r\n\r\n"),
            response_bytes(403, "application/json", {}, R"({"error":"forbidden"})"));
}

TEST(BodyBudgetLease, HoldsGrowsAndGivesBack) {
  BodyBudget budget(100);
  {
    BodyBudget::Lease a(budget), b(budget);
    EXPECT_TRUE(a.hold(60));
    EXPECT_FALSE(b.hold(41));
    EXPECT_TRUE(b.hold(40));
    EXPECT_EQ(budget.in_use(), 100u);
    EXPECT_TRUE(a.hold(30)) << "holding less keeps what it held";
    BodyBudget::Lease moved = std::move(a);
    EXPECT_EQ(budget.in_use(), 100u);
  }
  EXPECT_EQ(budget.in_use(), 0u);
  EXPECT_FALSE(BodyBudget::Lease().hold(1));
}

}  // namespace
}  // namespace qm::local
