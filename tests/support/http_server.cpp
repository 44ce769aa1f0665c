/*
 * Runs a small real server inside the test process. One thread accepts connections and starts a
 * thread for each, which reads a request, records it, asks the handler and writes the answer, then
 * loops on the same connection. The mutex guards the request record and the thread list. Stopping
 * uses two signals, because threads block in two ways: the eventfd ends polls and the condition
 * variable ends timed waits. The second class does the opposite job and never accepts anybody.
 */
#include "support/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "build_settings.h"

namespace qm::testing {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The port is left at 0 for the system to choose, so `getsockname` must follow `bind` to learn
// which one it was.
int listen_on_loopback(int backlog, int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("listen");
  *port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

std::string TestRequest::path() const {
  return target.substr(0, target.find('?'));
}

std::string TestRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return {};
}

// Tells a missing header from one with an empty value, which `header` cannot.
bool TestRequest::has_header(std::string_view name) const {
  for (const auto& h : headers)
    if (iequals(h.first, name)) return true;
  return false;
}

struct TestHttpServer::Tls {
  SSL_CTX* ctx = nullptr;
  ~Tls() { SSL_CTX_free(ctx); }
};

TestHttpServer::TestHttpServer(Handler handler, bool tls) : handler_(std::move(handler)) {
  if (tls) {
    // TLS answers go out through the socket's own write: a client that has gone (an exchange
    // it stopped) must not end the test process by SIGPIPE, as it does not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    // Whether `tls_` is set is also what `url` and `serve` go by to choose HTTPS.
    tls_ = std::make_unique<Tls>();
    tls_->ctx = SSL_CTX_new(TLS_server_method());
    const auto dir = std::filesystem::path(build::kStandinCaFile).parent_path();
    if (!tls_->ctx ||
        SSL_CTX_use_certificate_chain_file(tls_->ctx, (dir / "server.pem").c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls_->ctx, (dir / "server-key.pem").c_str(),
                                    SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("stand-in certificate");
  }
  // Listening starts before the constructor returns, so a client may connect at once and wait in
  // the queue. The thread comes last because it uses both descriptors.
  listen_fd_ = listen_on_loopback(16, &port_);
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  acceptor_ = std::thread([this] { accept_loop(); });
}

TestHttpServer::~TestHttpServer() {
  {
    std::lock_guard lock(mu_);
    // Set under the lock so that a thread in `wait_or_stop` cannot check the flag, miss the
    // notification and then sleep out its whole delay.
    stopping_ = true;
  }
  stop_cv_.notify_all();
  // Nobody reads the eventfd back, so this one write keeps it readable and wakes all the polling
  // threads, not just one.
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
  // The acceptor is the only thread that adds to `threads_`, so once it has ended the list can be
  // walked without the lock. The descriptors are closed after the joins because the threads still
  // poll them.
  acceptor_.join();
  for (auto& t : threads_) t.join();
  ::close(listen_fd_);
  ::close(wake_fd_);
}

std::string TestHttpServer::url(std::string_view path, std::string_view host) const {
  return std::string(tls_ ? "https://" : "http://") + std::string(host) + ":" +
         std::to_string(port_) + std::string(path);
}

std::vector<TestRequest> TestHttpServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::vector<TestRequest> TestHttpServer::requests(std::string_view path) const {
  std::vector<TestRequest> out;
  for (auto& r : requests())
    if (r.path() == path) out.push_back(std::move(r));
  return out;
}

void TestHttpServer::accept_loop() {
  while (!stopping_) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // Checked before the listening socket, so a stop wins over a waiting connection.
    if (fds[1].revents) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int connection = ++connections_;
    std::lock_guard lock(mu_);
    threads_.emplace_back([this, fd, connection] { serve(fd, connection); });
  }
}

bool TestHttpServer::wait_or_stop(std::chrono::milliseconds delay) {
  std::unique_lock lock(mu_);
  // True when the full delay has passed, false when the server is stopping.
  return !stop_cv_.wait_for(lock, delay, [this] { return stopping_.load(); });
}

void TestHttpServer::serve(int fd, int connection) {
  SSL* ssl = nullptr;
  if (tls_) {
    if (const auto delay = std::chrono::milliseconds(handshake_delay_.load());
        delay.count() > 0 && !wait_or_stop(delay)) {
      ::close(fd);
      return;
    }
    ssl = SSL_new(tls_->ctx);
    SSL_set_fd(ssl, fd);
    // A client that rejects the certificate ends up here; its connection has been counted already,
    // but no request is recorded.
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      ::close(fd);
      return;
    }
  }
  // Reads more bytes; false at the end of the stream or when the server stops.
  auto read_more = [&](std::string& buf) {
    // Bytes that OpenSSL has already decrypted no longer show on the socket, so polling for them
    // could block forever.
    if (!ssl || SSL_pending(ssl) == 0) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      if (::poll(fds, 2, -1) <= 0 || fds[1].revents) return false;
    }
    char chunk[16384];
    const long n = ssl ? SSL_read(ssl, chunk, sizeof chunk) : ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return false;
    buf.append(chunk, static_cast<std::size_t>(n));
    return true;
  };
  // One call may send only part of the data, hence the loop; false means the client is gone.
  auto write_all = [&](std::string_view data) {
    while (!data.empty()) {
      const long n = ssl ? SSL_write(ssl, data.data(), static_cast<int>(data.size()))
                         : ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  };

  // Outlives a single request, so bytes of the next one that arrived early are kept.
  std::string buf;
  for (;;) {
    std::size_t end;
    while ((end = buf.find("\r\n\r\n")) == std::string::npos)
      if (!read_more(buf)) goto done;
    {
      TestRequest req;
      req.connection = connection;
      std::string_view head(buf.data(), end);
      std::size_t line_end = head.find("\r\n");
      std::string_view line = head.substr(0, line_end);
      // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters
      // from 4.
      const auto sp1 = line.find(' ');
      const auto sp2 = line.find(' ', sp1 + 1);
      req.method = std::string(line.substr(0, sp1));
      req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
      // `head` stops before the blank line, so the last header has no line end after it and
      // `line_end` turns npos there.
      while (line_end != std::string_view::npos) {
        const auto start = line_end + 2;
        line_end = head.find("\r\n", start);
        line =
            head.substr(start, line_end == std::string_view::npos ? head.npos : line_end - start);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        auto value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        req.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
      }
      const std::size_t length = std::strtoul(req.header("content-length").c_str(), nullptr, 10);
      // `head` and `line` point into `buf` and are invalid from here on; `req` holds its own
      // copies.
      buf.erase(0, end + 4);
      while (buf.size() < length)
        if (!read_more(buf)) goto done;
      req.body = buf.substr(0, length);
      buf.erase(0, length);
      {
        std::lock_guard lock(mu_);
        // Recorded before the handler runs, so tests see requests whose answer is delayed or cut.
        // The lock is released first, which lets a handler call `requests()` itself.
        requests_.push_back(req);
      }
      const TestResponse res = handler_(req);
      if (res.delay.count() > 0 && !wait_or_stop(res.delay)) goto done;
      std::string out = "HTTP/1.1 " + std::to_string(res.status) + " Answer\r\n";
      bool close = false;
      for (const auto& [k, v] : res.headers) {
        out += k + ": " + v + "\r\n";
        if (iequals(k, "connection") && iequals(v, "close")) close = true;
      }
      // Announces the full body even for HEAD or a cut: 10 bytes with `cut_body_at` 4 promise 10
      // and send 4.
      if (!res.no_length) out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
      out += "\r\n";
      {
        std::string body;
        if (req.method != "HEAD")
          body = res.body.substr(0, res.cut_body_at.value_or(res.body.size()));
        if (res.trickle_bytes == 0) {
          if (!write_all(out + body)) goto done;
        } else {
          // The head at once, then the body a little at a time.
          if (!write_all(out)) goto done;
          // The wait comes before each piece, the first included: 5 bytes in pieces of 2 go out as
          // 2, 2 and 1 after three waits.
          for (std::size_t at = 0; at < body.size(); at += res.trickle_bytes) {
            if (!wait_or_stop(res.trickle_every)) goto done;
            if (!write_all(std::string_view(body).substr(at, res.trickle_bytes))) goto done;
          }
        }
      }
      // After a cut body or one without a length, only hanging up shows the client where it ends.
      if (close || res.cut_body_at || res.no_length) goto done;
    }
  }
done:
  if (ssl) {
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }
  ::close(fd);
}

FullListener::FullListener() {
  fd_ = listen_on_loopback(0, &port_);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port_));
  // With a backlog of 0 the queue takes one connection; later handshakes are left unanswered.
  for (int i = 0; i < 3; ++i) {
    // Non-blocking, so `connect` returns at once even for the handshakes that get no answer.
    const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    (void)::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Kept open until destruction, so that they go on filling the queue.
    fillers_.push_back(c);
  }
}

FullListener::~FullListener() {
  for (int c : fillers_) ::close(c);
  ::close(fd_);
}

}  // namespace qm::testing
