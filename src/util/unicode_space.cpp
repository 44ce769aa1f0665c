#include "util/unicode_space.h"

#include "util/utf8.h"

namespace qm::util {

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_unicode_space(utf8_next(text, next))) break;
    begin = next;
  }
  // From the front again, remembering where the last character that is not a space ended.
  std::size_t end = begin;
  for (std::size_t pos = begin; pos < text.size();) {
    const char32_t c = utf8_next(text, pos);
    if (!is_unicode_space(c)) end = pos;
  }
  return text.substr(begin, end - begin);
}

}  // namespace qm::util
