/*
 * Turns JSON numbers into bytes: json_bytes passes its elements to json_byte in order and stops at
 * the first failure, so no partial result gets out.
 */
#include "util/json_bytes.h"

#include <nlohmann/json.hpp>

namespace qm::util {

namespace {
constexpr char kExpectedBytes[] = "expected bytes";
}

Result<std::uint8_t> json_byte(const nlohmann::json& element) {
  // Tested first because is_number_integer() is also true for unsigned values; 255 passes, 256
  // fails.
  if (element.is_number_unsigned()) {
    const auto v = element.get<std::uint64_t>();
    if (v <= 255) return static_cast<std::uint8_t>(v);
  } else if (element.is_number_integer()) {
    const auto v = element.get<std::int64_t>();
    if (v >= 0 && v <= 255) return static_cast<std::uint8_t>(v);
  }
  return fail(kExpectedBytes);
}

Result<std::vector<std::uint8_t>> json_bytes(const nlohmann::json& array) {
  if (!array.is_array()) return fail(kExpectedBytes);
  std::vector<std::uint8_t> out;
  out.reserve(array.size());
  for (const auto& element : array) {
    auto b = json_byte(element);
    if (!b) return fail(b.error());
    out.push_back(*b);
  }
  return out;
}

}  // namespace qm::util
