#pragma once

#include <cstddef>

namespace qm::engine {

// The engine's "--cpus": half the logical processors, within 2 to 4; 2 when none are reported.
unsigned engine_cpus(std::size_t processors);

}  // namespace qm::engine
