#pragma once

#include <cstdint>
#include <string>

#include "util/url.h"

namespace qm::local {

// "http://127.0.0.1:" + port.
inline std::string local_origin(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port);
}

// The local document host as documents see it. Any thread.
class LocalDocHost {
 public:
  virtual ~LocalDocHost() = default;
  // The port it listens on (starting it when it does not run); 0 when it cannot listen.
  virtual std::uint16_t port() = 0;
  // A URL of the running host: "http", "127.0.0.1" and its port named, no user name.
  virtual bool is_local_server_url(const util::Url& url) = 0;
  // Forgets every file the host serves for the document with this handle (its window is gone).
  virtual void drop_files_for_handle(const std::string& handle) = 0;
  // The page a document window on the local route loads.
  std::string local_doc_url() { return local_origin(port()) + "/desktop/doc"; }
};

// No host (tests that run none): no port, no URL is the host's, nothing to forget.
class NoLocalDocHost final : public LocalDocHost {
 public:
  std::uint16_t port() override { return 0; }
  bool is_local_server_url(const util::Url&) override { return false; }
  void drop_files_for_handle(const std::string&) override {}
};

}  // namespace qm::local
