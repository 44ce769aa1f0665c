#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <variant>

#include "local/transport/connection.h"

namespace qm::local {

// What the host does with one accepted connection: read one request, route it, answer.
class ConnectionHandler {
 public:
  virtual ~ConnectionHandler() = default;
  virtual void handle(Connection& connection) = 0;
};

// A TCP listener on 127.0.0.1 with a thread for each connection. At most kMaxConnections are open
// at once: the next one is closed unanswered, so that a flood of idle connections cannot take a
// thread each without end.
class Listener {
 public:
  static constexpr std::size_t kMaxConnections = 64;

  // Listens on a port the system chooses; the reason when it cannot.
  static std::variant<std::unique_ptr<Listener>, std::string> start(ConnectionHandler& handler);
  // Stops accepting, cuts the open connections and waits for their threads.
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  std::uint16_t port() const { return port_; }
  std::size_t open_connections() const;

 private:
  Listener(int fd, std::uint16_t port, ConnectionHandler& handler);
  void accept_loop();
  void serve(int fd);

  const int fd_;
  const std::uint16_t port_;
  ConnectionHandler& handler_;
  mutable std::mutex mutex_;  // over `open_` and `stopping_`
  std::condition_variable all_closed_;
  std::set<int> open_;
  bool stopping_ = false;
  std::thread accept_thread_;
};

}  // namespace qm::local
