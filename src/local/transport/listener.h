#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "local/transport/connection.h"
#include "util/result.h"

namespace qm::local {

// What the host does with one accepted connection: read one request, route it, answer.
class ConnectionHandler {
 public:
  virtual ~ConnectionHandler() = default;
  virtual void handle(Connection& connection) = 0;
};

// A TCP listener on 127.0.0.1 with a thread for each connection. At most kMaxConnections short
// requests are open at once, and kMaxOpen connections in all with the long-lived sessions (the
// editors' WebSockets, marked by Connection::mark_session): the next one is closed unanswered, so
// that a flood of idle connections cannot take a thread each without end, and many open
// documents never take the place of a save.
//
// Threads wait in accept themselves and serve what they take, so a connection costs one wake-up
// rather than a hand-over and a new thread. One always waits while connections are open, to turn
// away those past the limit; up to kParkedThreads wait between connections, the rest end.
class Listener {
 public:
  static constexpr std::size_t kMaxConnections = 64;
  static constexpr std::size_t kMaxOpen = 256;
  static constexpr std::size_t kParkedThreads = 8;

  // Listens on a port the system chooses; the reason when it cannot.
  static util::Result<std::unique_ptr<Listener>> start(ConnectionHandler& handler);
  // Stops accepting, cuts the open connections (and those they relay to) and waits for their
  // threads.
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  std::uint16_t port() const { return port_; }
  std::size_t open_connections() const;

 private:
  Listener(int fd, std::uint16_t port, ConnectionHandler& handler);
  // Starts one more waiting thread; false when the system has none to give.
  bool add_waiting_thread();
  void work();
  // Takes the next connection to serve, or -1 once the listener stops.
  int take_connection();
  // Serves one connection; whether the thread then waits for another.
  bool serve(int fd);

  const int fd_;
  const std::uint16_t port_;
  ConnectionHandler& handler_;
  mutable std::mutex mutex_;  // over `open_`, the thread counts and `stopping_`
  std::condition_variable all_ended_;
  // The open connections by number; the connection once its thread has made it, so that a stop
  // can cut it with the connection it relays to.
  std::map<int, Connection*> open_;
  std::set<int> sessions_;   // the open connections that became sessions
  std::size_t threads_ = 0;  // running, waiting or serving
  std::size_t waiting_ = 0;  // in accept or on the way to it
  bool stopping_ = false;
};

}  // namespace qm::local
