#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qm::util {

// A set of bytes to scan for with one table lookup per byte: std::string_view::find_first_of
// with a set searches the whole set again for every byte, which hot parsers cannot afford.
class ByteSet {
 public:
  constexpr explicit ByteSet(std::string_view bytes) {
    for (char c : bytes) {
      const auto b = static_cast<unsigned char>(c);
      bits_[b / 64] |= std::uint64_t{1} << (b % 64);
    }
  }
  constexpr bool has(char c) const {
    const auto b = static_cast<unsigned char>(c);
    return (bits_[b / 64] >> (b % 64)) & 1;
  }
  // The first place at or after `from` that holds a byte of the set; npos when none does.
  constexpr std::size_t find_in(std::string_view text, std::size_t from = 0) const {
    for (std::size_t i = from; i < text.size(); ++i) {
      if (has(text[i])) return i;
    }
    return std::string_view::npos;
  }
  constexpr bool any_in(std::string_view text) const {
    return find_in(text) != std::string_view::npos;
  }

 private:
  std::array<std::uint64_t, 4> bits_{};
};

}  // namespace qm::util
