/*
 * Offers the cloud cache functions as methods of one object bound to a slot, so that callers need
 * not handle the slot themselves. The state is looked up again on each call, so an object made
 * before the worker publishes it starts to work once it is there.
 */
#include "offline/state/state_copies.h"

#include "offline/state/cloud_cache.h"

namespace qm::offline {

util::Status StateCopies::write_sealed_copy(const std::filesystem::path& path,
                                            std::span<const std::uint8_t> bytes) {
  return offline::write_sealed_copy(slot_, path, bytes);
}

// Told also when there is no state: the windows then learn nothing changed, which is true.
void StateCopies::queue_upload(const std::string& file_id, const std::string& name) {
  if (auto offline = slot_.get()) offline::queue_upload(*offline, file_id, name);
  // Called last, so that a listener which looks at the queue finds the upload already in it.
  if (changed_) changed_();
}

util::Result<util::Bytes> StateCopies::read_offline_copy(const std::filesystem::path& path) {
  return offline::read_offline_copy(slot_, path);
}

std::optional<std::filesystem::path> StateCopies::cloud_cache_path(const std::string& file_id) {
  return offline::cloud_cache_path(slot_, file_id);
}

std::vector<CloudCopy> StateCopies::cloud_cache_entries() {
  std::vector<CloudCopy> out;
  // The call returns a vector of its own, so the names and versions can be moved out without
  // touching the index.
  for (auto& [id, e] : offline::cloud_cache_entries(slot_)) {
    out.push_back({id, std::move(e.name), std::move(e.version), e.cached_ms});
  }
  return out;
}

bool StateCopies::service_offline() {
  auto offline = slot_.get();
  // The local pointer keeps the state alive while its lock is held. No state yet and
  // `Online::unknown` both give false.
  return offline && offline->lock()->online == Online::offline;
}

}  // namespace qm::offline
