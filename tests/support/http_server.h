#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace qm::testing {

struct TestRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int connection = 0;  // which accepted connection carried it, counting from 1

  // The target without its query.
  std::string path() const;
  // The value of the first header of that name (case-insensitive), or empty.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
};

struct TestResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds delay{0};  // waits this long before answering
  // Sends only this many bytes of the body, then hangs up: a body shorter than announced.
  std::optional<std::size_t> cut_body_at;
  // Sends no Content-Length: the body ends when the server hangs up.
  bool no_length = false;
  // Above 0: the body goes out in pieces of this many bytes, one every `trickle_every`.
  std::size_t trickle_bytes = 0;
  std::chrono::milliseconds trickle_every{100};
};

// An HTTP/1.1 server on 127.0.0.1 with a port chosen by the system, answering from a handler on
// one thread per connection, keeping connections open between requests. With `tls`, it speaks
// HTTPS with the stand-in service's certificate, which names localhost: url(path, "localhost").
class TestHttpServer {
 public:
  using Handler = std::function<TestResponse(const TestRequest&)>;
  explicit TestHttpServer(Handler handler, bool tls = false);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view path, std::string_view host = "127.0.0.1") const;
  std::vector<TestRequest> requests() const;
  // The requests for `path` (a target without its query), in order.
  std::vector<TestRequest> requests(std::string_view path) const;
  int connections() const { return connections_.load(); }
  // With `tls`: each new connection waits this long before its handshake, as on a slow link.
  void delay_handshakes(std::chrono::milliseconds delay) { handshake_delay_ = delay.count(); }

 private:
  struct Tls;
  void accept_loop();
  void serve(int fd, int connection);
  bool wait_or_stop(std::chrono::milliseconds delay);

  Handler handler_;
  std::unique_ptr<Tls> tls_;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<long long> handshake_delay_{0};  // milliseconds
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;
  std::condition_variable stop_cv_;
  std::vector<TestRequest> requests_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// A listening socket whose accept queue is full, so that new connections are never set up.
class FullListener {
 public:
  FullListener();
  ~FullListener();
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

}  // namespace qm::testing
