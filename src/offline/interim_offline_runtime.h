#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "offline/api/offline_runtime.h"
#include "services/sealed/offline_key.h"

namespace qm::platform {
class CredentialStore;
}

namespace qm::offline {

// The offline key until the offline state is built: "docs-offline-key" of the credential
// store. A valid entry is the key. Only when the store answers that there is no entry is a new
// key made, and it counts only once it is stored. A store error, an entry that is not a key or a
// failing random source give no key for this run: a key made then could not open the sealed
// files of the key already kept, and the next save would replace them.
std::optional<services::OfflineKey> load_interim_offline_key(platform::CredentialStore& store);

// The placeholder runtime, with the interim key read once on the blocking pool when the
// offline worker would start.
class InterimOfflineRuntime final : public PlaceholderOfflineRuntime {
 public:
  InterimOfflineRuntime();
  void start_offline(core::App& app) override;
  // Never blocks: none until the key has been read, and for good when there is none.
  std::optional<services::OfflineKey> offline_key() const override;
  // The credential store has answered.
  bool key_lookup_done() const;

 private:
  struct Lookup {
    std::mutex mutex;
    bool done = false;
    std::optional<services::OfflineKey> key;
  };
  std::shared_ptr<Lookup> lookup_;
  std::once_flag started_;
};

}  // namespace qm::offline
