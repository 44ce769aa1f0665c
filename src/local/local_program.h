#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

#include "engine/api/host_engine.h"
#include "local/api/local_doc_host.h"
#include "local/api/local_document_handles.h"
#include "local/api/local_runtime.h"
#include "local/files/file_registry.h"
#include "util/url.h"

namespace qm::local {

// What the host is built from.
struct LocalProgramLinks {
  std::ostream& err;      // where a host that cannot listen is reported
  std::string user_name;  // what the editor shows for the user
  // The documents' handle check and the engine; both outlive the host.
  LocalDocumentHandles& documents;
  engine::HostEngine& engine;
  // The bytes of request bodies all connections may hold at once.
  std::size_t body_budget = std::size_t{256} << 20;
};

// The local document host: the listener on 127.0.0.1, its routes, the files registry and the
// WOPI host. Started once, at start-up or by the first caller that asks for its port; it then
// runs until `stop` or the end. Any thread.
class LocalProgram final : public LocalRuntime, public LocalDocHost {
 public:
  explicit LocalProgram(LocalProgramLinks links);
  ~LocalProgram() override;
  LocalProgram(const LocalProgram&) = delete;
  LocalProgram& operator=(const LocalProgram&) = delete;

  // Starts the host once; false when it cannot listen (reported on the error stream).
  bool start();
  // The port, starting the host first; 0 when it did not start.
  std::uint16_t local_server_port();
  // Stops accepting and waits for the open connections.
  void stop();
  FileRegistry& files() { return files_; }

  // LocalRuntime
  void start_local_server(core::App&) override { start(); }
  // LocalDocHost
  std::uint16_t port() override { return local_server_port(); }
  bool is_local_server_url(const util::Url& url) override;
  void drop_files_for_handle(const std::string& handle) override;

 private:
  struct Running;

  LocalProgramLinks links_;
  FileRegistry files_;
  std::once_flag started_;
  std::atomic<std::uint16_t> port_{0};
  std::mutex running_mutex_;  // over `running_`, held only to build or take it
  std::unique_ptr<Running> running_;
};

}  // namespace qm::local
