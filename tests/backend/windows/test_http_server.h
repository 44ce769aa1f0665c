#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qm::platform::gtk::testing {

// A tiny HTTP/1.0 server on 127.0.0.1 for the tests. A route answers the raw bytes to send
// (status line, headers and body), so a test can send a body shorter than it announces.
class TestHttpServer {
 public:
  using Route = std::function<std::string(const std::string& request)>;
  TestHttpServer();
  // HTTPS with this certificate chain and key (PEM files).
  TestHttpServer(const std::string& cert_file, const std::string& key_file);
  ~TestHttpServer();
  int port() const { return port_; }
  // http://127.0.0.1:port/path, or https://localhost:port/path for an HTTPS server.
  std::string url(const std::string& path) const;
  void route(const std::string& path, Route r);
  // Request texts seen for a path, in order.
  std::vector<std::string> requests(const std::string& path);

  static std::string response(const std::string& content_type, const std::string& body,
                              const std::string& extra_headers = "");

 private:
  void serve();
  void start();
  void handle(int fd);
  std::vector<std::thread> workers_;
  void* tls_ = nullptr;  // SSL_CTX
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::map<std::string, Route> routes_;
  std::map<std::string, std::vector<std::string>> seen_;
  std::thread thread_;
};

}  // namespace qm::platform::gtk::testing
