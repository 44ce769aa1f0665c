#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace qm::platform {
class CredentialStore;
}

namespace qm::offline {

// One change of "docs-offline-session": a marker to store, or none to delete it. `order` is
// taken under the state mutex, where the change was decided.
struct MarkerWrite {
  std::uint64_t order = 0;
  std::optional<std::string> marker;
};

// Writes the session marker after the state mutex is released: the credential store may block
// on the session bus while the UI thread waits for that mutex. A write older than the last one
// applied is skipped. Failures are ignored.
class MarkerStore {
 public:
  explicit MarkerStore(platform::CredentialStore& store) : store_(store) {}
  void apply(const MarkerWrite& write);
  platform::CredentialStore& credentials() { return store_; }

 private:
  platform::CredentialStore& store_;
  std::mutex mutex_;
  std::uint64_t applied_ = 0;
};

}  // namespace qm::offline
