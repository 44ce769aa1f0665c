#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/settings/shell_settings.h"

namespace qm::platform {
class Tray;
}

namespace qm::shell {

// A downloaded and verified update that waits for "Restart to update". Kept in memory only, so
// that what is installed is exactly what was verified.
struct PendingUpdate {
  std::string version;    // as the manifest gives it
  std::string url;        // where the package came from
  std::string signature;  // the signature file it was verified against
  std::vector<std::uint8_t> package;
};

// The shell's state for the life of the process. Each mutex guards one short step; none is held
// while another is taken.
struct Shared {
  // "tray lock": the tray, whose item ids are the handles of the items that change later.
  std::mutex tray_lock;
  std::unique_ptr<platform::Tray> tray;

  std::mutex pending_update_lock;
  std::optional<PendingUpdate> pending_update;

  // Time of the last tray request for the ZorvNumber.
  std::mutex zorv_lock;
  std::optional<std::chrono::steady_clock::time_point> zorv_request;

  std::atomic<std::uint32_t> badge_chat{0};  // capped at 99999
  std::atomic<std::uint32_t> badge_mail{0};  // capped at 99999
  std::atomic<std::uint32_t> viewer_seq{0};

  // "settings lock"
  std::mutex settings_lock;
  Settings settings;

  Shared();
  ~Shared();
};

}  // namespace qm::shell
