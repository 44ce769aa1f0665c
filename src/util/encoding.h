#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qm::util {

// Each byte as two lower-case hexadecimal characters, high half first.
std::string hex_lower(std::span<const std::uint8_t> bytes);
std::string hex_lower(std::string_view bytes);

// RFC 3986 unreserved characters kept; every other byte as "%XX" with upper-case hex.
std::string percent_encode(std::string_view text);

}  // namespace qm::util
