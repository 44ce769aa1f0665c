#include "browser/import/lz4_block.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace qm::browser {

namespace {

// Reads a 4-bit length and the bytes that extend a 15; false when the input ends first.
bool read_length(std::string_view in, std::size_t& pos, std::size_t nibble, std::size_t& out) {
  out = nibble;
  if (nibble != 15) return true;
  for (;;) {
    if (pos >= in.size()) return false;
    const auto byte = static_cast<std::uint8_t>(in[pos++]);
    out += byte;
    if (byte != 255) return true;
  }
}

}  // namespace

std::optional<std::string> lz4_block_decode(std::string_view in, std::size_t max_size) {
  std::string out;
  // A guess at the ratio saves most regrowth; never more than the declared size.
  out.reserve(std::min(max_size, in.size() * 8));
  std::size_t pos = 0;
  while (pos < in.size()) {
    const auto token = static_cast<std::uint8_t>(in[pos++]);
    std::size_t literals = 0;
    if (!read_length(in, pos, token >> 4, literals)) return std::nullopt;
    if (literals > in.size() - pos || literals > max_size - out.size()) return std::nullopt;
    out.append(in.substr(pos, literals));
    pos += literals;
    if (pos == in.size()) break;  // the last sequence has literals only
    if (in.size() - pos < 2) return std::nullopt;
    const std::size_t offset =
        static_cast<std::uint8_t>(in[pos]) |
        (static_cast<std::size_t>(static_cast<std::uint8_t>(in[pos + 1])) << 8);
    pos += 2;
    if (offset == 0 || offset > out.size()) return std::nullopt;
    std::size_t match = 0;
    if (!read_length(in, pos, token & 0x0f, match)) return std::nullopt;
    match += 4;
    if (match > max_size - out.size()) return std::nullopt;
    const std::size_t at = out.size();
    out.resize(at + match);
    char* data = out.data();
    if (offset >= match) {
      std::memcpy(data + at, data + at - offset, match);
    } else {
      // The match overlaps the bytes it copies: byte by byte, in order.
      for (std::size_t i = 0; i < match; ++i) data[at + i] = data[at - offset + i];
    }
  }
  return out;
}

}  // namespace qm::browser
