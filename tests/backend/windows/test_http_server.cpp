/*
 * Serves canned answers over HTTP/1.0, plain or through TLS, on the loopback interface. One thread
 * polls the listening socket and hands each accepted connection to a worker thread, which reads
 * the request head, records the request under its path and sends what the matching route returns.
 * One lock guards the routes and the recorded requests, which the workers share with the test's
 * thread. Destruction ends the accept loop first, then waits for the workers, then releases the
 * socket and the TLS context.
 */
#include "test_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qm::platform::gtk::testing {

TestHttpServer::TestHttpServer() {
  start();
}

TestHttpServer::TestHttpServer(const std::string& cert_file, const std::string& key_file) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (SSL_CTX_use_certificate_chain_file(ctx, cert_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    // Without a usable certificate and key tls_ stays null, so the server speaks plain HTTP and
    // url() gives an http address.
    SSL_CTX_free(ctx);
    ctx = nullptr;
  }
  tls_ = ctx;
  start();
}

void TestHttpServer::start() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The zeroed port lets the kernel pick a free one; getsockname below reads back which.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(fd_, 16);
  socklen_t len = sizeof addr;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

TestHttpServer::~TestHttpServer() {
  stop_ = true;
  // serve() appends to workers_, so it must have ended before the loop below walks them.
  thread_.join();
  for (auto& w : workers_) w.join();
  ::close(fd_);
  if (tls_) SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
}

std::string TestHttpServer::url(const std::string& path) const {
  if (tls_) return "https://localhost:" + std::to_string(port_) + path;
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void TestHttpServer::route(const std::string& path, Route r) {
  std::lock_guard lock(mu_);
  routes_[path] = std::move(r);
}

std::vector<std::string> TestHttpServer::requests(const std::string& path) {
  std::lock_guard lock(mu_);
  // A path that was not requested gives an empty list.
  return seen_[path];
}

std::string TestHttpServer::response(const std::string& content_type, const std::string& body,
                                     const std::string& extra_headers) {
  return "HTTP/1.0 200 OK\r\nContent-Type: " + content_type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra_headers +
         "Connection: close\r\n\r\n" + body;
}

void TestHttpServer::handle(int c) {
  SSL* ssl = nullptr;
  if (tls_) {
    ssl = SSL_new(static_cast<SSL_CTX*>(tls_));
    SSL_set_fd(ssl, c);
    if (SSL_accept(ssl) != 1) {  // a client that refuses our certificate
      SSL_free(ssl);
      ::close(c);
      return;
    }
  }
  auto recv_some = [&](char* buf, size_t len) -> ssize_t {
    return ssl ? SSL_read(ssl, buf, static_cast<int>(len)) : ::recv(c, buf, len, 0);
  };
  auto send_some = [&](const char* buf, size_t len) -> ssize_t {
    return ssl ? SSL_write(ssl, buf, static_cast<int>(len)) : ::send(c, buf, len, MSG_NOSIGNAL);
  };
  std::string req;
  char buf[4096];
  // Reads up to the blank line that ends the headers; body bytes are kept only if they arrive with
  // the last chunk.
  while (req.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = recv_some(buf, sizeof buf);
    if (n <= 0) break;
    req.append(buf, static_cast<size_t>(n));
  }
  std::string path;
  // "GET /a?x=1 HTTP/1.1" gives sp 3 and an end at 6, so the path is the 2 characters "/a",
  // without the query.
  if (auto sp = req.find(' '); sp != std::string::npos)
    path = req.substr(sp + 1, req.find_first_of(" ?", sp + 1) - sp - 1);
  Route r;
  {
    std::lock_guard lock(mu_);
    seen_[path].push_back(req);
    // The route is copied and runs after the lock is released, so it may itself call route() or
    // requests().
    if (auto it = routes_.find(path); it != routes_.end()) r = it->second;
  }
  std::string out = r ? r(req) : "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
  size_t off = 0;
  // A send may take only part of the bytes, so off moves on by what went out.
  while (off < out.size()) {
    ssize_t n = send_some(out.data() + off, out.size() - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  if (ssl) {
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }
  ::shutdown(c, SHUT_RDWR);
  ::close(c);
}

void TestHttpServer::serve() {
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    // One thread a connection: an idle pre-connection must not hold up the next.
    workers_.emplace_back([this, c] { handle(c); });
  }
}

}  // namespace qm::platform::gtk::testing
