/*
 * Halves the processor count with integer division, then clamps: 7 gives 3, 16 gives 4.
 */
#include "engine/process/cpu_count.h"

#include <algorithm>

namespace qm::engine {

unsigned engine_cpus(std::size_t processors) {
  return static_cast<unsigned>(std::clamp<std::size_t>(processors / 2, 2, 4));
}

}  // namespace qm::engine
