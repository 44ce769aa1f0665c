/*
 * Turns bytes into Base64 text and back, in the standard alphabet with "=" padding and in the
 * URL-safe one without. One encoder and one decoder serve both, and the public functions choose
 * alphabet and padding. Decoding is strict: text the matching encoder would not write gives none,
 * while empty text gives an empty vector.
 */
#include "util/base64.h"

#include <array>

namespace qm::util {

namespace {

constexpr std::string_view kStandard =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Cannot clash with a real entry, since those run from 0 to 63.
constexpr std::uint8_t kInvalid = 0xff;

constexpr std::array<std::uint8_t, 256> reverse_table(std::string_view alphabet) {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    // The cast keeps characters above 127 from becoming negative indexes where char is signed.
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr auto kStandardReverse = reverse_table(kStandard);
constexpr auto kUrlSafeReverse = reverse_table(kUrlSafe);

std::string encode(std::span<const std::uint8_t> in, std::string_view alphabet, bool pad) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    // Three bytes make four 6-bit indexes: 4D 61 6E gives 19, 22, 5, 46, which is "TWFu".
    std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    out.push_back(alphabet[v & 63]);
  }
  std::size_t rest = in.size() - i;
  if (rest == 0) return out;
  // One byte left over gives two characters, two give three; the unused low bits stay zero, as the
  // decoder demands.
  std::uint32_t v = std::uint32_t{in[i]} << 16;
  if (rest == 2) v |= std::uint32_t{in[i + 1]} << 8;
  out.push_back(alphabet[(v >> 18) & 63]);
  out.push_back(alphabet[(v >> 12) & 63]);
  if (rest == 2) out.push_back(alphabet[(v >> 6) & 63]);
  if (pad) out.append(rest == 1 ? "==" : "=");
  return out;
}

// Decodes unpadded text; refuses a dangling character and set bits past the last whole byte.
std::optional<std::vector<std::uint8_t>> decode_unpadded(
    std::string_view text, const std::array<std::uint8_t, 256>& reverse) {
  // A lone last character carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char ch : text) {
    std::uint8_t v = reverse[static_cast<unsigned char>(ch)];
    if (v == kInvalid) return std::nullopt;
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      // Keeps only the bits not yet written out, so `acc` never grows past 12 bits.
      acc &= (1u << bits) - 1;
    }
  }
  // "TQ" leaves four zero bits after 4D and passes; "TR" leaves 1 and is refused.
  if (acc != 0) return std::nullopt;
  return out;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  return encode(bytes, kStandard, true);
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // Strips two "=" at most; a further one stays in the text and fails the table lookup.
  std::size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  return decode_unpadded(text.substr(0, text.size() - pad), kStandardReverse);
}

std::string base64url_encode(std::span<const std::uint8_t> bytes) {
  return encode(bytes, kUrlSafe, false);
}

std::optional<std::vector<std::uint8_t>> base64url_decode(std::string_view text) {
  return decode_unpadded(text, kUrlSafeReverse);
}

}  // namespace qm::util
