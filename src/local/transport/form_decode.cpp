#include "local/transport/form_decode.h"

#include "util/utf8.h"

namespace qm::local {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string form_decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '+') {
      out += ' ';
      continue;
    }
    if (c == '%') {
      const int hi = i + 1 < bytes.size() ? hex_digit(bytes[i + 1]) : -1;
      const int lo = i + 2 < bytes.size() ? hex_digit(bytes[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += c;
  }
  return util::utf8_valid(out);
}

}  // namespace qm::local
