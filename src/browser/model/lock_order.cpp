/*
 * Counts the locks of each rank the current thread holds, and aborts when a new one would break
 * the nesting order. RankedMutex enters a rank before it locks, so a wrong order is reported
 * instead of hanging.
 */
#include "browser/model/lock_order.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace qm::browser::detail {

namespace {

constexpr std::array<const char*, 3> kRankNames = {"a file write lock", "windows", "a member lock"};

// How many locks of each rank this thread holds.
thread_local std::array<int, 3> held{};

}  // namespace

void enter_rank(LockRank rank) {
  const auto r = static_cast<std::size_t>(rank);
  // Starting at the rank itself also forbids two locks of equal rank.
  for (std::size_t above = r; above < held.size(); ++above) {
    if (held[above] > 0) {
      std::fprintf(stderr, "[browser] lock order: %s taken while holding %s\n", kRankNames[r],
                   kRankNames[above]);
      std::abort();
    }
  }
  ++held[r];
}

void leave_rank(LockRank rank) {
  --held[static_cast<std::size_t>(rank)];
}

}  // namespace qm::browser::detail
