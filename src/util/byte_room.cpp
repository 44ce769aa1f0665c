#include "util/byte_room.h"

#include <sys/mman.h>

#include <cstdint>

namespace qm::util {

void reserve_room(Bytes& out, std::size_t capacity) {
  if (capacity <= out.capacity()) return;
  out.reserve(capacity);
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (capacity < 2 * kHugePage) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(out.data());
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + capacity) & ~(kHugePage - 1);
  // Only a hint: where the system has no huge pages the buffer works as before.
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace qm::util
