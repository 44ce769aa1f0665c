#pragma once

#include <functional>

#include "offline/api/offline_copies.h"
#include "offline/state/offline.h"

namespace qm::offline {

// The documents' face of the sealed copies, on the state the worker publishes. `changed` tells
// the document windows and the tray once an upload is queued; it posts, so it may run anywhere.
class StateCopies final : public OfflineCopies {
 public:
  StateCopies(const OfflineSlot& slot, std::function<void()> changed)
      : slot_(slot), changed_(std::move(changed)) {}

  util::Status write_sealed_copy(const std::filesystem::path& path,
                                 std::span<const std::uint8_t> bytes) override;
  void queue_upload(const std::string& file_id, const std::string& name) override;
  util::Result<util::Bytes> read_offline_copy(const std::filesystem::path& path) override;
  std::optional<std::filesystem::path> cloud_cache_path(const std::string& file_id) override;
  std::vector<CloudCopy> cloud_cache_entries() override;
  bool service_offline() override;

 private:
  const OfflineSlot& slot_;
  std::function<void()> changed_;
};

}  // namespace qm::offline
