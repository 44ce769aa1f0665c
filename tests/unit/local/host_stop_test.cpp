// The real local host's stop while editors' sessions and a request are relayed to an engine of
// the test's own that never lets go of its sockets.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "local/local_program.h"
#include "loopback_client.h"

namespace qm::local {
namespace {

using namespace std::chrono_literals;
using testing::Client;

// Switches every upgrade and reads the session until the host closes its side, answers no plain
// request; then holds the socket, half closed or not, until the test lets it go.
class HoldingEngine final : public ConnectionHandler {
 public:
  void handle(Connection& c) override {
    const auto request = testing::read_request(c);
    if (!request) return;
    if (header_value(*request, "Upgrade")) {
      c.write_all(
          "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\n"
          "Upgrade: websocket\r\n\r\n");
      std::string buffer;
      while (!c.read_some(buffer, 4096).error && !buffer.empty()) buffer.clear();
    }
    std::unique_lock lock(mutex_);
    ++holding_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }
  // Waits until `count` sockets are held, at most `limit`.
  bool wait_holding(int count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return holding_ >= count; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int holding_ = 0;
  bool released_ = false;
};

class NoDocuments final : public LocalDocumentHandles {
 public:
  bool local_route_handle(std::string_view) override { return false; }
};

// A quit stops the host after the windows are gone: an engine that keeps its sockets must not
// hold it. One editor's session has ended on its side (the engine holds the half-closed socket),
// one is open, and a request waits for an answer that never comes; the stop cuts them all at once,
// well within the few seconds an ended session leaves the engine.
TEST(HostStop, CutsRelayedSessionsWhoseEngineHoldsItsSockets) {
  HoldingEngine engine;
  auto engine_started = Listener::start(engine);
  ASSERT_TRUE(engine_started);
  std::unique_ptr<Listener> engine_listener = std::move(*engine_started);
  struct Release {
    HoldingEngine& engine;
    ~Release() { engine.release(); }
  } release{engine};  // before the engine's listener waits for its threads
  testing::EngineAt at;
  at.port = engine_listener->port();
  NoDocuments documents;
  std::ostringstream err;
  LocalProgram host({err, "Tester", documents, at});
  ASSERT_TRUE(host.start()) << err.str();
  const std::string host_line = "Host: 127.0.0.1:" + std::to_string(host.port()) + "\r\n";
  const std::string upgrade = "GET /docs/cool/ws HTTP/1.1\r\n" + host_line +
                              "Connection: Upgrade\r\nUpgrade: websocket\r\n\r\n";

  std::vector<std::unique_ptr<Client>> editors;
  for (int i = 0; i < 2; ++i) {
    editors.push_back(std::make_unique<Client>(host.port()));
    editors.back()->send(upgrade);
    EXPECT_EQ(editors.back()->answer(2s).substr(0, 12), "HTTP/1.1 101");
  }
  editors[0]->close_sending();
  Client waiting(host.port());
  waiting.send("GET /docs/cool/discovery HTTP/1.1\r\n" + host_line + "\r\n");
  ASSERT_TRUE(engine.wait_holding(2, 10s)) << "the ended session and the request";

  const auto started = std::chrono::steady_clock::now();
  host.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
  for (auto& editor : editors) EXPECT_TRUE(editor->closed_by_host(1s));
  EXPECT_TRUE(waiting.closed_by_host(1s));
}

}  // namespace
}  // namespace qm::local
