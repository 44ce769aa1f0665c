#pragma once

// Characters that the filters filed under no index key need: every request looks at those
// filters, and most of its URLs lack a character each one needs. A URL is read once for a few
// such characters together, without a branch on what it holds, and a filter is read only when
// the URL holds all it needs. Internal to the engine.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qm::shields::filters {

class NeededChars {
 public:
  static constexpr std::size_t kMost = 8;

  // The bits of the characters kept here that a URL must hold for `pattern` (a plain pattern,
  // not a regular expression) to match it: its two rarest, kept while there is room.
  std::uint8_t add(std::string_view pattern);
  // The bits of the kept characters that a lower-case URL holds.
  std::uint8_t held_by(std::string_view url_lower) const;

 private:
  std::array<char, kMost> chars_{};
  std::size_t count_ = 0;
};

}  // namespace qm::shields::filters
