#pragma once

#include <optional>
#include <string>

namespace qm::browser {

// 6 bytes of the secure random source as 12 lower-case hex digits; none when the source fails
// (then nothing may be added).
std::optional<std::string> new_bookmark_id();

}  // namespace qm::browser
