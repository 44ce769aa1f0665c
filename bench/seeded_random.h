#pragma once

// The benchmarks' seeded random numbers: the same sequence on every machine (the standard
// distributions are not), so corpora generated on different days compare.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qm::bench {

// splitmix64: tiny and portable.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // In [lo, hi].
  unsigned range(unsigned lo, unsigned hi) {
    return lo + static_cast<unsigned>(next() % (std::uint64_t{hi} - lo + 1));
  }
  bool percent(unsigned p) { return range(1, 100) <= p; }
  template <std::size_t N>
  std::string_view pick(const std::array<std::string_view, N>& items) {
    return items[next() % N];
  }

 private:
  std::uint64_t state_;
};

}  // namespace qm::bench
