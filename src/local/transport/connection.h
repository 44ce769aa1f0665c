#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qm::local {

// One loopback socket, closed when this goes.
class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Appends what one read brings, at most `max` bytes: the count (0 when the peer closed its
  // side), or the error's text.
  struct Read {
    std::size_t bytes = 0;
    std::optional<std::string> error;
  };
  Read read_some(std::string& into, std::size_t max);
  // The whole of `data`, or the first error's text.
  std::optional<std::string> write_all(std::string_view data);

  // Failures are ignored: the connection works on without them.
  void set_read_timeout(std::chrono::milliseconds timeout);
  void set_no_delay();
  // After the answer: sends nothing more, and reads what the peer still sends for at most a second
  // or 64 KiB, so that closing with unread input does not reset the connection and lose the answer.
  void finish();

  // Shuts down both directions: a peer blocked on it, or a thread reading it, wakes.
  void cut();
  // The host's stop: cuts this connection and the one it is relayed to, so that neither side's
  // peer (an engine that keeps its socket open, say) holds the stop. For good: a partner named
  // later is cut at once.
  void stop();
  // The connection this one is relayed to, cut with it by `stop`; none to forget it again, which
  // the relay does before the partner goes.
  void set_partner(Connection* partner);
  void stop_sending();
  // No read time-out from now on.
  void clear_read_timeout();

  int fd() const { return fd_; }

  // Tells whoever counts connections that this one has become a long-lived session (a switched
  // WebSocket), counted apart from short requests. Once.
  void mark_session() {
    if (auto hook = std::exchange(on_session_, nullptr)) hook();
  }
  void set_session_hook(std::function<void()> hook) { on_session_ = std::move(hook); }

 private:
  int fd_;
  std::function<void()> on_session_;
  std::mutex stop_mutex_;  // over `stopped_` and `partner_`
  bool stopped_ = false;
  Connection* partner_ = nullptr;
};

// A connection to 127.0.0.1 at `port`, or the error's text.
struct Connected {
  std::unique_ptr<Connection> connection;
  std::string error;
};
Connected connect_loopback(std::uint16_t port);

}  // namespace qm::local
