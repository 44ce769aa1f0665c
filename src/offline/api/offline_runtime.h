#pragma once

#include <string>
#include <vector>

namespace qm::core {
struct App;
}

namespace qm::offline {

// What start-up and the window events need from the offline state, the session gate and the
// local document host. Called on the UI thread.
class OfflineRuntime {
 public:
  virtual ~OfflineRuntime() = default;
  // Starts the local document host once; a host that cannot listen is reported on standard
  // error and start-up goes on.
  virtual void start_local_server(core::App& app) = 0;
  // Starts the offline worker and returns at once.
  virtual void start_offline(core::App& app) = 0;
  // Never blocks: false while the worker has not registered the offline state.
  virtual bool signed_in_or_grace(core::App& app) = 0;
  // The session gate around opening local office files.
  virtual void open_local_file_gated(core::App& app, const std::vector<std::string>& paths) = 0;
  // The session gate around showing the browser.
  virtual void show_browser_gated(core::App& app) = 0;
};

// Answers what the offline state answers before it exists: not signed in; the gated actions
// have nothing to open yet.
class PlaceholderOfflineRuntime : public OfflineRuntime {
 public:
  void start_local_server(core::App&) override {}
  void start_offline(core::App&) override {}
  bool signed_in_or_grace(core::App&) override { return false; }
  void open_local_file_gated(core::App&, const std::vector<std::string>&) override {}
  void show_browser_gated(core::App&) override {}
};

}  // namespace qm::offline
