#include "shields/filters/token_index.h"

#include <algorithm>

namespace qm::shields::filters {
std::size_t TokenIndex::slot_of(std::uint64_t key) const {
  std::uint64_t s = key & mask_;
  while (slots_[s].count != 0 && slots_[s].key != key) s = (s + 1) & mask_;
  return s;
}

TokenIndex::TokenIndex(const std::vector<std::pair<std::uint64_t, Posting>>& entries) {
  // Counted first, then placed: no sort over the entries.
  std::size_t size = 16;
  while (size < entries.size() * 2) size *= 2;
  slots_.assign(size, Slot{});
  mask_ = size - 1;
  std::size_t used = 0;
  // The tables are larger than the caches: each pass over the entries asks for slots ahead.
  constexpr std::size_t kAhead = 16;
  const auto prefetch = [&](std::size_t e) {
    if (e + kAhead < entries.size()) {
      __builtin_prefetch(&slots_[entries[e + kAhead].first & mask_]);
    }
  };
  for (std::size_t e = 0; e < entries.size(); ++e) {
    prefetch(e);
    Slot& s = slots_[slot_of(entries[e].first)];
    if (s.count++ == 0) {
      s.key = entries[e].first;
      ++used;
    }
  }
  // At most half full; a table sized for the entries is shrunk to the keys it holds.
  std::size_t wanted = 16;
  while (wanted < used * 2) wanted *= 2;
  if (wanted != size) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(wanted, Slot{});
    mask_ = wanted - 1;
    for (const Slot& s : old) {
      if (s.count != 0) slots_[slot_of(s.key)] = s;
    }
  }
  std::uint32_t start = 0;
  for (Slot& s : slots_) {
    s.start = start;
    start += s.count;
  }
  std::size_t bits = 1024;
  while (bits < used * 16) bits *= 2;
  bloom_.assign(bits / 64, 0);
  bloom_mask_ = bits - 1;
  for (const Slot& s : slots_) {
    if (s.count == 0) continue;
    const std::uint64_t bit = (s.key >> 40) & bloom_mask_;
    bloom_[bit / 64] |= 1ull << (bit % 64);
  }
  postings_.resize(entries.size());
  std::vector<std::uint32_t> filled(slots_.size(), 0);
  for (std::size_t e = 0; e < entries.size(); ++e) {
    prefetch(e);
    const std::size_t n = slot_of(entries[e].first);
    postings_[slots_[n].start + filled[n]++] = entries[e].second;
  }
}

std::size_t TokenIndex::largest_list() const {
  std::size_t largest = 0;
  for (const Slot& s : slots_) largest = std::max<std::size_t>(largest, s.count);
  return largest;
}

}  // namespace qm::shields::filters
