#pragma once

#include <cstdint>
#include <string>

#include "util/url.h"

namespace qm::offline {

// The local document host as documents see it. Any thread.
class LocalDocHost {
 public:
  virtual ~LocalDocHost() = default;
  // The port it listens on (starting it when it does not run); 0 when it cannot listen.
  virtual std::uint16_t port() = 0;
  // A URL of the host: "http://127.0.0.1:" and its port.
  virtual bool is_local_server_url(const util::Url& url) = 0;
  // A document window is done: every file registered under its handle goes. Until the host
  // serves files there is nothing to drop.
  virtual void forget_handle_files(const std::string& /*handle*/) {}
};

// Until the host is built: no port, and no URL is the host's.
class InterimLocalDocHost final : public LocalDocHost {
 public:
  std::uint16_t port() override { return 0; }
  bool is_local_server_url(const util::Url&) override { return false; }
};

// "http://127.0.0.1:" + port.
inline std::string local_origin(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace qm::offline
