#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "shields/lists/blocklist_folders.h"
#include "util/result.h"

// Replacing the downloaded list set by a newer signed one from the service.
namespace qm::shields {

// Where sets are served and the key their manifests must be signed with.
struct BlocklistSource {
  // The service origin followed by "/desktop/files/blocklists": the manifest is base +
  // "/latest.json", its signature base + "/latest.json.sig", a list base + "/VERSION/NAME".
  std::string base_url;
  std::string public_key;  // minisign public key text (the key line, or the whole key file)
};

// Each request ends after its time-out and fails once its body passes its cap, so that a
// server that stalls or streams without end cannot hold the updater for good.
struct BlocklistLimits {
  std::chrono::milliseconds manifest_timeout{60'000};  // the manifest, and the signature
  std::chrono::milliseconds file_timeout{600'000};     // each list file
  std::size_t max_manifest_bytes = std::size_t{1} << 20;
  std::size_t max_file_bytes = std::size_t{64} << 20;
};

struct BlocklistUpdate {
  ShieldsFolders folders;
  BlocklistSource source;
  BlocklistLimits limits{};
  // Asked while bodies arrive; true ends the run (the program is ending).
  std::function<bool()> stopping{};
  // Called once a new set is in place, before the run answers: the site configuration cache
  // is emptied there so that the next lookup reads the new set's file.
  std::function<void()> installed{};
};

// One update check: true when a newer signed set was installed as the downloaded set, false
// when the served set is not newer (or its version is not all numerals), or the first
// failure's text: "no data dir", "bad signature", "blocklist signature does not match", "no
// version", "no files", "bad file", "bad name", NAME + ": checksum mismatch", or the text of the
// HTTP client, the JSON reader, the signature reader or the file system. The set in force stays
// usable until the new one is complete; a failed run may leave "blocklists.partial" behind,
// which the next run removes. Blocks on the network: the updater thread only.
util::Result<bool> update_blocklists(const BlocklistUpdate& update);

}  // namespace qm::shields
