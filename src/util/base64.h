#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::util {

// Standard alphabet ("+", "/") with "=" padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);
// Strict: padding required, no whitespace, no other character, unused trailing bits zero.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// URL-safe alphabet ("-", "_") without padding.
std::string base64url_encode(std::span<const std::uint8_t> bytes);
// Strict: refuses "=", characters outside the alphabet, a length of 1 mod 4 and non-canonical
// trailing bits, so that every byte string has exactly one accepted text.
std::optional<std::vector<std::uint8_t>> base64url_decode(std::string_view text);

}  // namespace qm::util
