#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "util/result.h"

namespace qm::util {

// One element of a JSON array of numbers as a byte: an unsigned integer 0-255, otherwise the
// error "expected bytes".
Result<std::uint8_t> json_byte(const nlohmann::json& element);

// A JSON array of such numbers as bytes; any other value, or any bad element, fails the whole
// conversion with "expected bytes".
Result<std::vector<std::uint8_t>> json_bytes(const nlohmann::json& array);

}  // namespace qm::util
