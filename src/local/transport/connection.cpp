/*
 * Wraps the blocking socket calls used on both sides of a relay: reads and writes that resume
 * after a signal, time-outs, and several ways to end a connection. Socket errors from connecting,
 * reading and writing come back as text. Cutting only shuts the socket down; the descriptor stays
 * open until the destructor, so another thread may still be inside a read when the cut comes.
 */
#include "local/transport/connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qm::local {

Connection::~Connection() {
  if (fd_ >= 0) ::close(fd_);
}

Connection::Read Connection::read_some(std::string& into, std::size_t max) {
  const std::size_t old = into.size();
  into.resize(old + max);
  ssize_t n;
  do {
    n = ::recv(fd_, into.data() + old, max, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    // Saved first, since the resize below could change errno.
    const int err = errno;
    into.resize(old);
    // With a receive time-out set, a read that runs out of time fails with one of these codes.
    return {0, err == EAGAIN || err == EWOULDBLOCK ? "timed out" : std::strerror(err)};
  }
  into.resize(old + static_cast<std::size_t>(n));
  return {static_cast<std::size_t>(n), std::nullopt};
}

std::optional<std::string> Connection::write_all(std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE, which by
    // default ends the process. One send may take only part of the data, hence the loop.
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::string(std::strerror(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

void Connection::set_read_timeout(std::chrono::milliseconds timeout) {
  timeval tv{};
  // 1500 ms becomes 1 s and 500000 microseconds; 0 would mean no time-out at all.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void Connection::set_no_delay() {
  const int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void Connection::cut() {
  ::shutdown(fd_, SHUT_RDWR);
}

void Connection::stop() {
  std::lock_guard lock(stop_mutex_);
  stopped_ = true;
  cut();
  if (partner_) partner_->cut();
}

void Connection::set_partner(Connection* partner) {
  // Waits out a stop in progress, so once the partner is cleared no stop can still be using it and
  // it may be destroyed.
  std::lock_guard lock(stop_mutex_);
  partner_ = partner;
  if (stopped_ && partner_) partner_->cut();
}

void Connection::stop_sending() {
  ::shutdown(fd_, SHUT_WR);
}

void Connection::clear_read_timeout() {
  // A zero time value tells the system to wait without limit.
  timeval tv{};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void Connection::finish() {
  ::shutdown(fd_, SHUT_WR);
  constexpr std::size_t kDrainBytes = 64 * 1024;
  constexpr int kDrainMs = 1000;
  char buffer[8192];
  std::size_t drained = 0;
  const auto start = std::chrono::steady_clock::now();
  // Each pass waits only for the time left, 700 ms once 300 are spent, so a peer that trickles
  // bytes cannot stretch the second.
  while (drained < kDrainBytes) {
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    if (spent >= kDrainMs) break;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(kDrainMs - spent)) <= 0) break;
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) break;
    drained += static_cast<std::size_t>(n);
  }
}

Connected connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {nullptr, std::strerror(errno)};
  // Owns the descriptor from here on, so a failed connect closes it on return.
  auto connection = std::make_unique<Connection>(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  int result;
  do {
    result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return {nullptr, std::strerror(errno)};
  connection->set_no_delay();
  return {std::move(connection), {}};
}

}  // namespace qm::local
