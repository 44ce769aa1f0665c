// The proxy and the host's own engine exchanges against a small engine of the test's own on a
// loopback port.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "local/proxy/engine_discovery.h"
#include "local/proxy/engine_exchange.h"
#include "local/proxy/engine_proxy.h"
#include "local/proxy/forward_head.h"
#include "local/transport/request_reader.h"
#include "loopback_client.h"
#include "support/run_until.h"

namespace qm::local {
namespace {

using namespace std::chrono_literals;
using testing::body_of;
using testing::Client;
using testing::EngineAt;

// Keeps every byte each connection brought; "/docs/ws" with an upgrade header switches and
// echoes, "/docs/silent" never answers and waits until the proxy goes, "/docs/404" answers 404,
// "/docs/hosting/discovery" the discovery text, the rest 200.
class FakeEngine final : public ConnectionHandler {
 public:
  // The path picks the behaviour. A request is logged at a different moment in each branch, which
  // decides when a test may look: a session once it has ended, a plain request before its answer
  // is sent, a silent one not at all.
  void handle(Connection& c) override {
    const auto got = testing::read_request(c);
    if (!got) return;
    const LocalRequest& r = *got;
    std::string seen = r.head + r.rest;
    auto keep = [&] {
      std::lock_guard lock(mutex);
      log.push_back(seen);
    };
    // Without the upgrade header the same path falls through to the ordinary answer at the end.
    if (r.path == "/docs/ws" && header_value(r, "Upgrade")) {
      // This engine runs on a Listener too, under the same kMaxConnections, so a test that opens
      // that many sessions needs room left on this side as well.
      c.mark_session();
      c.write_all(
          "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n");
      std::string buffer;
      while (true) {
        buffer.clear();
        const auto read = c.read_some(buffer, 4096);
        // An error and an orderly end of the stream both finish the session, and only then is it
        // logged.
        if (read.error || read.bytes == 0) break;
        seen += buffer;
        c.write_all(buffer);
      }
      keep();
      return;
    }
    if (r.path == "/docs/silent") {
      ++silent;
      std::string buffer;
      while (true) {
        buffer.clear();
        const auto read = c.read_some(buffer, 4096);
        if (read.error || read.bytes == 0) break;
      }
      --silent;
      return;
    }
    if (r.path == "/docs/hosting/discovery") {
      ++discoveries;
      c.write_all(discovery_answer);
      keep();
      c.finish();
      return;
    }
    // Whatever else the client sends within a moment.
    const auto body = read_request_body(c, r, bodies);
    // This replaces the head and first bytes gathered above, so those bytes are not logged twice.
    // A chunked body is logged as its joined data, under a head that still says chunked.
    seen = r.head + body.bytes;
    // Logged before the answer goes out: a client that has its answer can be sure the request is
    // in the log.
    keep();
    const std::string text = "engine saw " + r.path;
    // The keep-alive lines are there for the proxy to take out; the tests expect the client to see
    // "Connection: close" in their place.
    c.write_all((r.path == "/docs/404" ? "HTTP/1.1 404 Not Found\r\n" : "HTTP/1.1 200 OK\r\n") +
                std::string("Connection: keep-alive\r\nKeep-Alive: timeout=5\r\nContent-Length: ") +
                std::to_string(text.size()) + "\r\n\r\n" + text);
    c.finish();
  }
  // Returns a copy made under the lock, since a handler may be adding to the log meanwhile.
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return log;
  }
  std::mutex mutex;
  std::vector<std::string> log;
  BodyBudget bodies{1 << 20};
  std::atomic<int> discoveries{0};
  std::atomic<int> silent{0};  // silent requests the engine still holds
  std::string discovery_answer;
};

// A client talks to the host, the host's routes hand the request to the proxy, and the proxy
// connects to the fake engine at the port held in "at". The members are built before the
// constructor's body runs, so the proxy exists before the port is known and has to look it up for
// each request.
class EngineProxyTest : public ::testing::Test {
 protected:
  EngineProxyTest() {
    auto started = Listener::start(engine);
    engine_listener = std::move(*started);
    at.port = engine_listener->port();
  }
  // The proxy alone, behind the host's checks.
  class ProxyRoutes final : public RequestRoutes {
   public:
    explicit ProxyRoutes(EngineProxy& p) : proxy(p) {}
    // The budget passed in is left unused, because the proxy was given its own when it was made.
    void route(Connection& c, const LocalRequest& r, BodyBudget&) override { proxy.proxy(c, r); }
    EngineProxy& proxy;
  };

  // The order of these members matters. They are destroyed from the last to the first, so the host
  // goes before the routes and the proxy it uses, and the engine's listener before the engine it
  // calls.
  FakeEngine engine;
  std::unique_ptr<Listener> engine_listener;
  EngineAt at;
  BodyBudget bodies{1 << 20};
  LocalEngineProxy proxy{at, bodies};
  ProxyRoutes routes{proxy};
  testing::RunningHost host{routes};
};

TEST_F(EngineProxyTest, APlainRequestGoesWithItsBodyAndCloses) {
  // A second request follows the five announced bytes in the same send. It must neither reach the
  // engine as part of the body nor be answered.
  const std::string answer = host.ask("POST /docs/up?x=1 HTTP/1.1\r\n" + host.host_header() +
                                      "Connection: keep-alive\r\nContent-Length: 5\r\n\r\n"
                                      "helloGET /docs/second HTTP/1.1\r\n\r\n");
  // The length is that of "engine saw /docs/up", 11 + 8 = 19. The query is missing from the text
  // because the engine answers with the path alone, though the log below shows it was forwarded.
  EXPECT_EQ(
      answer,
      "HTTP/1.1 200 OK\r\nContent-Length: 19\r\nConnection: close\r\n\r\nengine saw /docs/up");
  const std::string chunked =
      host.ask("POST /docs/c HTTP/1.1\r\n" + host.host_header() +
               "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
  EXPECT_EQ(body_of(chunked), "engine saw /docs/c");
  EXPECT_EQ(engine.seen(), (std::vector<std::string>{
                               "POST /docs/up?x=1 HTTP/1.1\r\n" + host.host_header() +
                                   "Content-Length: 5\r\nConnection: close\r\n\r\nhello",
                               "POST /docs/c HTTP/1.1\r\n" + host.host_header() +
                                   "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\nabcde"}))
      << "its own body and nothing pipelined after it";
}

TEST_F(EngineProxyTest, AnUpgradeSwitchesAndEchoesBothWays) {
  Client c(host.port());
  const std::string head = "GET /docs/ws HTTP/1.1\r\n" + host.host_header() +
                           "Connection: Upgrade\r\nUpgrade: websocket\r\n\r\n";
  c.send(head);
  c.send("ping");
  std::string got = c.answer(2s);
  // The client's answer ends in "<timeout>" when the time runs out with the connection still open,
  // so the marker is cut off before the comparison.
  EXPECT_EQ(got.substr(0, got.find("<timeout>")),
            "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n"
            "ping");
  c.send("pong");
  EXPECT_EQ(c.answer(1s), "pong<timeout>");
  // Closing only the sending side must travel through the proxy to the engine, whose loop then
  // ends. An empty answer without the timeout marker shows that the close came back.
  c.close_sending();
  EXPECT_EQ(c.answer(), "");
  const auto seen = engine.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], head + "pingpong") << "its head unchanged, then the session";
}

// An editor's session may stay quiet for longer than a read may wait on either side of the
// proxy; a read time-out of a second stands in for the host's five minutes.
TEST_F(EngineProxyTest, AQuietSessionOutlastsTheReadTimeout) {
  constexpr auto kShort = 1s;
  LocalEngineProxy quick_proxy{at, bodies, kShort};
  ProxyRoutes quick_routes{quick_proxy};
  // Both the host and the proxy get the short time-out, since either one alone could end a quiet
  // session.
  testing::RunningHost quick{quick_routes, 1u << 20, kShort};
  Client idle(quick.port());
  // This first shows that the short time-out is in force; otherwise the quiet wait below would
  // prove nothing.
  EXPECT_EQ(idle.answer(5s), "") << "a client that sends no head is let go after a second";

  Client c(quick.port());
  const std::string head = "GET /docs/ws HTTP/1.1\r\n" + quick.host_header() +
                           "Connection: Upgrade\r\nUpgrade: websocket\r\n\r\n";
  c.send(head + "ping");
  EXPECT_EQ(c.answer(2500ms),
            "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n"
            "ping<timeout>")
      << "still open after two and a half quiet seconds";
  c.send("pong");
  EXPECT_EQ(c.answer(1s), "pong<timeout>");
  c.close_sending();
  EXPECT_EQ(c.answer(), "");
  EXPECT_EQ(engine.seen(), std::vector<std::string>{head + "pingpong"});
}

// What a client sends after an upgrade request that the engine did not switch never reaches it.
TEST_F(EngineProxyTest, NothingFollowsAnAnswerThatDidNotSwitch) {
  Client c(host.port());
  const std::string head = "GET /docs/404 HTTP/1.1\r\n" + host.host_header() +
                           "Connection: Upgrade\r\nUpgrade: websocket\r\n\r\n";
  // The second request goes in the same send as the first, so it may already have arrived when the
  // engine's answer shows that there is no switch.
  c.send(head + "DELETE /docs/other HTTP/1.1\r\n\r\n");
  EXPECT_EQ(body_of(c.answer()), "engine saw /docs/404");
  EXPECT_EQ(engine.seen(), std::vector<std::string>{head});

  // With no port to connect to, the proxy answers by itself, and the engine's log stays at one
  // entry.
  at.port.reset();
  EXPECT_EQ(body_of(host.ask("GET /docs/x HTTP/1.1\r\n" + host.host_header() + "\r\n")),
            R"({"error":"office_unavailable"})");
  EXPECT_EQ(engine.seen().size(), 1u);
  EXPECT_EQ(at.starts, 0);  // a page request never starts the engine
}

TEST_F(EngineProxyTest, DiscoveryIsFoundOnceAndFailuresAreNotKept) {
  // This port goes into the Host line of the discovery request, as checked below; the port to
  // connect to is passed with each call.
  EngineDiscovery discovery(4711);
  // The failure comes first, so the next call must ask again. Once a path is found it is kept: the
  // third call still gets it although the engine would now fail, which makes two discoveries for
  // three calls.
  engine.discovery_answer = "HTTP/1.1 500 Oops\r\n\r\n";
  EXPECT_EQ(discovery.editor_path(*at.port), std::nullopt);
  // Writes one chunk with its size in hexadecimal: the first piece below has 29 bytes and is sent
  // as "1d".
  const auto chunk = [](const std::string& data) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx", data.size());
    return std::string(size) + "\r\n" + data + "\r\n";
  };
  // The link is split in the middle of its host name, so it can be found only after the chunks are
  // joined.
  engine.discovery_answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                            chunk("<app><action urlsrc=\"http://x") +
                            chunk(".example:9980/docs/browser/abc/cool.html?a=b\"/>") + "0\r\n\r\n";
  EXPECT_EQ(discovery.editor_path(*at.port), "/docs/browser/abc/cool.html");
  engine.discovery_answer = "HTTP/1.1 500 Oops\r\n\r\n";
  EXPECT_EQ(discovery.editor_path(*at.port), "/docs/browser/abc/cool.html");
  EXPECT_EQ(engine.discoveries, 2);
  EXPECT_EQ(engine.seen().back(),
            "GET /docs/hosting/discovery HTTP/1.1\r\nHost: 127.0.0.1:4711\r\n"
            "Connection: close\r\n\r\n");

  // The first link wins, and its path must lie under "/docs/browser/". A link without its closing
  // quote gives nothing.
  const std::pair<std::string, std::optional<std::string>> bodies[] = {
      {R"(<a urlsrc="/docs/browser/p/x.html?q"/><b urlsrc="/docs/browser/other"/>)",
       "/docs/browser/p/x.html"},
      {R"(<a urlsrc="http://h/elsewhere/x.html?q"/>)", std::nullopt},
      {R"(<a urlsrc="/docs/browser/x.html)", std::nullopt},
      {"no link", std::nullopt},
  };
  for (const auto& [body, want] : bodies) EXPECT_EQ(discovery_path(body), want) << body;
}

// Any local program can send requests below "/docs/" and drop them. An upgrade that announces a
// body is refused at once; a client that goes while the engine is silent frees its place, and the
// engine's; after sixty-four of each the page's own request is answered.
TEST_F(EngineProxyTest, DroppedRequestsHoldNoPlace) {
  const std::string upgrade_with_body = "GET /docs/silent HTTP/1.1\r\n" + host.host_header() +
                                        "Upgrade: websocket\r\nContent-Length: 10\r\n\r\n";
  // The engine stays silent on this path, so an answer can come only from the host's side.
  EXPECT_EQ(body_of(host.ask(upgrade_with_body)), R"({"error":"bad_request"})");
  const std::string silent = "GET /docs/silent HTTP/1.1\r\n" + host.host_header() + "\r\n";
  for (const std::string& attack : {upgrade_with_body, silent}) {
    // As many as there are places: if even a dropped request kept its place for good, the rounds
    // together would fill the host.
    for (std::size_t i = 0; i < Listener::kMaxConnections; ++i) {
      Client c(host.port());
      c.send(attack);
    }  // each closed by its sender at once
    // Waits until the host has let go of them all, so the second kind of request starts with every
    // place free.
    EXPECT_TRUE(host.wait_idle(10s)) << attack;
  }
  (void)qm::testing::run_until([&] { return engine.silent == 0; }, 10s);
  EXPECT_EQ(engine.silent, 0) << "the engine's side of each was closed";
  EXPECT_EQ(body_of(host.ask("GET /docs/page HTTP/1.1\r\n" + host.host_header() + "\r\n")),
            "engine saw /docs/page");
}

// Sixty-four open documents keep an editor session each: a save still gets a place beside them.
TEST_F(EngineProxyTest, OpenSessionsLeaveRoomForRequests) {
  const std::string head = "GET /docs/ws HTTP/1.1\r\n" + host.host_header() +
                           "Connection: Upgrade\r\nUpgrade: websocket\r\n\r\n";
  // The clients are kept in the list because destroying one would close its session and free the
  // place.
  std::vector<std::unique_ptr<Client>> sessions;
  for (std::size_t i = 0; i < Listener::kMaxConnections; ++i) {
    sessions.push_back(std::make_unique<Client>(host.port()));
    sessions.back()->send(head + "hi");
    // Switched once the echo is back.
    std::string got;
    const auto end_by = std::chrono::steady_clock::now() + 10s;
    // The answer may come in pieces. Each short wait adds what has arrived and cuts off the
    // timeout marker, so the pieces join up until the echoed "hi" follows the head or ten seconds
    // are over.
    while (!got.ends_with("\r\n\r\nhi") && std::chrono::steady_clock::now() < end_by) {
      got += sessions.back()->answer(50ms);
      if (const auto cut = got.find("<timeout>"); cut != std::string::npos) got.erase(cut);
    }
    ASSERT_NE(got.find("101 Switching Protocols"), std::string::npos) << i << ": " << got;
  }
  // Sent while all the sessions are still open, and it needs a place both at the host and at the
  // engine.
  EXPECT_EQ(body_of(host.ask("POST /docs/save HTTP/1.1\r\n" + host.host_header() +
                             "Content-Length: 2\r\n\r\nv2")),
            "engine saw /docs/save");
  for (auto& s : sessions) s->close_sending();
  sessions.clear();
}

// Header names match in any letter case and with a blank before the colon, as in "KEEP-ALIVE : 5".
// The other lines keep their order, and a single "Connection: close" is added at the end.
TEST(ForwardHead, DropsConnectionLinesAndClosesEachSide) {
  EXPECT_EQ(forward_request_head("GET /a HTTP/1.1\r\nHost: h\r\nconnection: keep-alive\r\n"
                                 "Proxy-Connection: x\r\nKEEP-ALIVE : 5\r\nX-Keep: y\r\n\r\n"),
            "GET /a HTTP/1.1\r\nHost: h\r\nX-Keep: y\r\nConnection: close\r\n\r\n");
  // The version may be 1.0 or 1.1 and the reason text is free, but an HTTP/2 status line is
  // refused even with 101.
  EXPECT_TRUE(is_switching_protocols("HTTP/1.0 101 x\r\n\r\n"));
  EXPECT_FALSE(is_switching_protocols("HTTP/2 101\r\n\r\n"));
  EXPECT_FALSE(is_switching_protocols("HTTP/1.1 200 OK\r\n\r\n"));
}

// An engine that reads a head and answers with fixed bytes, or stays silent until the peer goes.
class CannedEngine final : public ConnectionHandler {
 public:
  void handle(Connection& c) override {
    // The request is read before anything is sent, so each answer belongs to an exchange that
    // really took place.
    if (!testing::read_request(c)) return;
    if (silent) {
      std::string buffer;
      while (!c.read_some(buffer, 4096).error && !buffer.empty()) buffer.clear();
      return;
    }
    c.write_all(answer);
    c.finish();
  }
  std::string answer;
  bool silent = false;
};

TEST(EngineExchange, ErrorsOfTheAnswer) {
  EXPECT_FALSE(engine_http_request(1, "GET / HTTP/1.1\r\n\r\n", {}, std::chrono::seconds(2)))
      << "nobody listens on port 1";
  CannedEngine canned;
  auto started = Listener::start(canned);
  auto listener = std::move(*started);
  // The answer is set before the request goes out, because the handler reads it without a lock.
  auto ask = [&](const std::string& answer) {
    canned.answer = answer;
    return engine_http_request(listener->port(), "GET / HTTP/1.1\r\n\r\n", {}, 2s);
  };
  // The coding's name is accepted with a capital letter, and the body comes back without its chunk
  // framing.
  const auto good =
      ask("HTTP/1.1 201 Created\r\nTransfer-Encoding: Chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->status, 201);
  EXPECT_EQ(good->body, "abc");
  // The last row's engine may still be writing when the answer is refused: it comes last.
  struct Row {
    std::string answer, error;
  } rows[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", "bad response"},
      {"", "bad response"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "bad chunk"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", "bad chunked body"},
      {"HTTP/1.1 200 OK\r\n\r\n" + std::string(kMaxEngineAnswer, 'x'), "answer too large"},
  };
  for (const Row& r : rows) {
    const auto got = ask(r.answer);
    ASSERT_FALSE(got) << r.error;
    EXPECT_EQ(got.error(), r.error);
  }
  canned.silent = true;
  const auto t0 = std::chrono::steady_clock::now();
  // The engine holds the connection open without a word, so only the one-second limit can end this
  // call.
  const auto quiet = engine_http_request(listener->port(), "GET / HTTP/1.1\r\n\r\n", {}, 1s);
  ASSERT_FALSE(quiet);
  EXPECT_EQ(quiet.error(), "timed out");
  // The bound is far above one second, so a slow machine does not fail the test while a call that
  // hangs on still does.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
}

}  // namespace
}  // namespace qm::local
