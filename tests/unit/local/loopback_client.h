#pragma once

// A raw client of the host on 127.0.0.1, and a host running routes for a test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/api/host_engine.h"
#include "local/transport/listener.h"
#include "local/transport/request_handler.h"
#include "local/transport/request_reader.h"
#include "support/run_until.h"

namespace qm::local::testing {

class Client {
 public:
  explicit Client(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  bool connected() const { return connected_; }
  void send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void close_sending() { ::shutdown(fd_, SHUT_WR); }
  // Whether the host has closed the connection (read within `wait`; unread bytes are dropped).
  bool closed_by_host(std::chrono::milliseconds wait) {
    char buffer[4096];
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
    return ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) == 0;
  }
  // Everything until the host closes, with "<timeout>" after it when the host went quiet.
  std::string answer(std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    std::string out;
    char buffer[65536];
    while (true) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return out + "<timeout>";
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return out;
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  bool connected_ = false;
};

// The answer's body: what follows its blank line.
inline std::string body_of(const std::string& answer) {
  const std::size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? answer : answer.substr(end + 4);
}

// The host's checks and `routes` on a port of its own.
class RunningHost {
 public:
  RunningHost(RequestRoutes& routes, std::size_t budget = 1u << 20,
              std::chrono::seconds read_timeout = kReadTimeout)
      : bodies_(budget), handler_(routes, bodies_, read_timeout) {
    auto started = Listener::start(handler_);
    EXPECT_TRUE(started);
    if (started) listener_ = std::move(*started);
    if (listener_) handler_.set_port(listener_->port());
  }
  std::uint16_t port() const { return listener_ ? listener_->port() : 0; }
  std::size_t open_connections() const { return listener_ ? listener_->open_connections() : 0; }
  // Waits until no connection is open, at most `limit`.
  bool wait_idle(std::chrono::milliseconds limit) const {
    return qm::testing::run_until([this] { return open_connections() == 0; }, limit);
  }
  std::string host_header() const { return "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n"; }
  std::string ask(const std::string& request) {
    Client c(port());
    c.send(request);
    return c.answer();
  }

 private:
  BodyBudget bodies_;
  RequestHandler handler_;
  std::unique_ptr<Listener> listener_;  // goes first: it waits for the connections
};

// One request as an engine of a test reads it; none when its head cannot be read.
inline std::optional<LocalRequest> read_request(Connection& c) {
  auto head = read_request_head(c);
  if (!head) return std::nullopt;
  return parse_request_head(std::move(head->head), std::move(head->rest));
}

// An engine at a fixed port, or none; it counts the starts it was asked for.
class EngineAt final : public engine::HostEngine {
 public:
  std::optional<std::uint16_t> running_port() override { return port; }
  util::Result<std::uint16_t> wait_engine_ready() override {
    ++starts;
    if (port) return *port;
    return util::fail(std::string("The offline editor did not start in time."));
  }
  std::optional<std::uint16_t> port;
  std::atomic<int> starts{0};
};

}  // namespace qm::local::testing
