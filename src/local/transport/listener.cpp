#include "local/transport/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include "util/crypto.h"

namespace qm::local {

util::Result<std::unique_ptr<Listener>> Listener::start(ConnectionHandler& handler) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return util::fail(std::string(std::strerror(errno)));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 128) != 0) {
    const std::string reason = std::strerror(errno);
    ::close(fd);
    return util::fail(reason);
  }
  socklen_t size = sizeof address;
  std::uint16_t port = 0;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  std::unique_ptr<Listener> listener(new Listener(fd, port, handler));
  {
    std::lock_guard lock(listener->mutex_);
    ++listener->threads_;
    ++listener->waiting_;
  }
  if (!listener->add_waiting_thread()) return util::fail(std::string(std::strerror(EAGAIN)));
  return listener;
}

Listener::Listener(int fd, std::uint16_t port, ConnectionHandler& handler)
    : fd_(fd), port_(port), handler_(handler) {}

Listener::~Listener() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (const auto& [fd, connection] : open_) {
      if (connection) {
        connection->stop();
      } else {
        ::shutdown(fd, SHUT_RDWR);
      }
    }
  }
  // Wakes every thread in accept, which then fails and sees `stopping_`.
  ::shutdown(fd_, SHUT_RDWR);
  {
    std::unique_lock lock(mutex_);
    all_ended_.wait(lock, [this] { return threads_ == 0; });
  }
  // Only now: no thread can call accept on a number the system hands out again.
  ::close(fd_);
}

std::size_t Listener::open_connections() const {
  std::lock_guard lock(mutex_);
  return open_.size();
}

// The caller has counted the thread as running and waiting.
bool Listener::add_waiting_thread() {
  try {
    std::thread([this] { work(); }).detach();
    return true;
  } catch (const std::system_error&) {
    std::lock_guard lock(mutex_);
    --threads_;
    --waiting_;
    if (threads_ == 0) all_ended_.notify_all();
    return false;
  }
}

void Listener::work() {
  while (true) {
    const int fd = take_connection();
    if (fd < 0 || !serve(fd)) return;
  }
}

int Listener::take_connection() {
  while (true) {
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    const int accept_error = errno;
    bool taken = false;
    bool another = false;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) {
        if (fd >= 0) ::close(fd);
        util::release_thread_crypto();
        --waiting_;
        if (--threads_ == 0) all_ended_.notify_all();
        return -1;
      }
      if (fd >= 0 &&
          (open_.size() - sessions_.size() >= kMaxConnections || open_.size() >= kMaxOpen)) {
        ::close(fd);
      } else if (fd >= 0) {
        open_.emplace(fd, nullptr);
        taken = true;
        // While this one serves, another waits, to take or turn away the next.
        another = --waiting_ == 0;
        if (another) {
          ++threads_;
          ++waiting_;
        }
      }
    }
    if (fd < 0 && (accept_error == EMFILE || accept_error == ENFILE || accept_error == ENOBUFS ||
                   accept_error == ENOMEM)) {
      // Out of descriptors or memory: the waiting threads would spin until some are free.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!taken) continue;
    // Without a thread to spare the next connections wait in the backlog until one is free.
    if (another) add_waiting_thread();
    return fd;
  }
}

bool Listener::serve(int fd) {
  auto connection = std::make_unique<Connection>(fd);
  connection->set_no_delay();
  connection->set_session_hook([this, fd] {
    std::lock_guard lock(mutex_);
    sessions_.insert(fd);
  });
  {
    std::lock_guard lock(mutex_);
    open_[fd] = connection.get();
    if (stopping_) connection->stop();
  }
  handler_.handle(*connection);
  // Closed and removed in one step, so that the listener never cuts a number the system has
  // handed out again.
  std::lock_guard lock(mutex_);
  connection.reset();
  open_.erase(fd);
  sessions_.erase(fd);
  if (stopping_ || waiting_ >= kParkedThreads) {
    // The last thing this thread touches is the lock.
    util::release_thread_crypto();
    if (--threads_ == 0) all_ended_.notify_all();
    return false;
  }
  ++waiting_;
  return true;
}

}  // namespace qm::local
