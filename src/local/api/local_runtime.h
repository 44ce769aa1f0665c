#pragma once

namespace qm::core {
struct App;
}

namespace qm::local {

// The local document host as start-up sees it. UI thread.
class LocalRuntime {
 public:
  virtual ~LocalRuntime() = default;
  // Starts the host once; a host that cannot listen is reported on standard error and start-up
  // goes on.
  virtual void start_local_server(core::App& app) = 0;
};

}  // namespace qm::local
