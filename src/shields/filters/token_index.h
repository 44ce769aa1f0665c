#pragma once

// A built-once map from 64-bit keys to lists of filter numbers: one open-addressing table over
// keys, and the lists laid end to end, so that a lookup is a probe and a slice.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace qm::shields::filters {

class TokenIndex {
 public:
  TokenIndex() = default;
  // Pairs of key and filter number, in any order.
  explicit TokenIndex(std::vector<std::pair<std::uint64_t, std::uint32_t>> entries);

  std::span<const std::uint32_t> find(std::uint64_t key) const;
  std::size_t largest_list() const;

 private:
  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> starts_;  // keys_.size() + 1 offsets into ids_
  std::vector<std::uint32_t> ids_;
  std::vector<std::uint32_t> slots_;  // key number + 1; 0 is empty
  std::uint64_t mask_ = 0;
};

}  // namespace qm::shields::filters
