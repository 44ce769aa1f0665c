#include "shields/filters/token_index.h"

#include <algorithm>

namespace qm::shields::filters {
namespace {

std::uint64_t mix(std::uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdull;
  k ^= k >> 33;
  return k;
}

}  // namespace

TokenIndex::TokenIndex(std::vector<std::pair<std::uint64_t, std::uint32_t>> entries) {
  std::sort(entries.begin(), entries.end());
  for (const auto& [key, id] : entries) {
    if (keys_.empty() || keys_.back() != key) {
      keys_.push_back(key);
      starts_.push_back(static_cast<std::uint32_t>(ids_.size()));
    }
    ids_.push_back(id);
  }
  starts_.push_back(static_cast<std::uint32_t>(ids_.size()));
  std::size_t size = 16;
  while (size < keys_.size() * 2) size *= 2;
  slots_.assign(size, 0);
  mask_ = size - 1;
  for (std::size_t n = 0; n < keys_.size(); ++n) {
    std::uint64_t slot = mix(keys_[n]) & mask_;
    while (slots_[slot] != 0) slot = (slot + 1) & mask_;
    slots_[slot] = static_cast<std::uint32_t>(n + 1);
  }
}

std::span<const std::uint32_t> TokenIndex::find(std::uint64_t key) const {
  if (slots_.empty()) return {};
  for (std::uint64_t slot = mix(key) & mask_;; slot = (slot + 1) & mask_) {
    std::uint32_t n = slots_[slot];
    if (n == 0) return {};
    if (keys_[n - 1] == key) {
      return std::span<const std::uint32_t>(ids_.data() + starts_[n - 1],
                                            starts_[n] - starts_[n - 1]);
    }
  }
}

std::size_t TokenIndex::largest_list() const {
  std::size_t largest = 0;
  for (std::size_t n = 0; n + 1 < starts_.size(); ++n) {
    largest = std::max<std::size_t>(largest, starts_[n + 1] - starts_[n]);
  }
  return largest;
}

}  // namespace qm::shields::filters
