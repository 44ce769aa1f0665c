#pragma once

#include <cstdint>
#include <string>

namespace qm::local {

// Unix milliseconds as the WOPI time stamp: UTC "YYYY-MM-DDTHH:MM:SS.mmmZ", the year with at
// least four figures.
std::string wopi_time(std::uint64_t unix_ms);

}  // namespace qm::local
