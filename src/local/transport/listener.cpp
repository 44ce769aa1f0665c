#include "local/transport/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qm::local {

std::variant<std::unique_ptr<Listener>, std::string> Listener::start(ConnectionHandler& handler) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::string(std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 128) != 0) {
    const std::string reason = std::strerror(errno);
    ::close(fd);
    return reason;
  }
  socklen_t size = sizeof address;
  std::uint16_t port = 0;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  return std::unique_ptr<Listener>(new Listener(fd, port, handler));
}

Listener::Listener(int fd, std::uint16_t port, ConnectionHandler& handler)
    : fd_(fd), port_(port), handler_(handler), accept_thread_([this] { accept_loop(); }) {}

Listener::~Listener() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  // Wakes the accept call, which then fails and sees `stopping_`.
  ::shutdown(fd_, SHUT_RDWR);
  accept_thread_.join();
  ::close(fd_);
  std::unique_lock lock(mutex_);
  all_closed_.wait(lock, [this] { return open_.empty(); });
}

std::size_t Listener::open_connections() const {
  std::lock_guard lock(mutex_);
  return open_.size();
}

void Listener::accept_loop() {
  while (true) {
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard lock(mutex_);
    if (stopping_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) continue;  // a failed accept: the loop goes on
    if (open_.size() >= kMaxConnections) {
      ::close(fd);
      continue;
    }
    open_.insert(fd);
    std::thread([this, fd] { serve(fd); }).detach();
  }
}

void Listener::serve(int fd) {
  auto connection = std::make_unique<Connection>(fd);
  connection->set_no_delay();
  handler_.handle(*connection);
  // Closed and removed in one step, so that the listener never cuts a number the system has
  // handed out again, and the last thing this thread touches is the lock.
  std::lock_guard lock(mutex_);
  connection.reset();
  open_.erase(fd);
  if (open_.empty()) all_closed_.notify_all();
}

}  // namespace qm::local
