#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/pack/install_host.h"

namespace qm::engine {

struct PackSource {
  std::string base_url;  // the service origin + "/desktop/files/engine/" + the pack version
  std::string pubkey;    // the updater's key: base64 of a minisign public-key file
  std::optional<std::filesystem::path> engine_dir;
  std::string platform;
  std::chrono::milliseconds stall{60'000};
  std::chrono::milliseconds progress_every{250};
};

// Fetches, verifies and installs the pack; every step reports through `host`, the first
// failure as an error status. Blocking: runs on the blocking pool.
void download_pack(const PackSource& source, PackInstallHost& host);

}  // namespace qm::engine
