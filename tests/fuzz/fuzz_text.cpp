// Text filters on arbitrary bytes: the output is valid UTF-8, filtered as promised, and within
// its limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "util/text.h"
#include "util/utf8.h"

namespace {

// Counts code points, not bytes, so the limits below are in characters; it also aborts on the
// first one `bad` rejects.
std::size_t count_chars(std::string_view s, bool (*bad)(char32_t)) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size();) {
    // utf8_next moves `pos` forward itself, so the loop header has no step.
    const char32_t c = qm::util::utf8_next(s, pos);
    if (bad(c)) std::abort();
    ++n;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qm::util;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  // The first byte also stays in the text: 'A' (65) gives limit 1. Limits run from 0 to 31.
  const std::size_t limit = size ? data[0] % 32 : 0;

  const std::string valid = utf8_valid(in);
  if (utf8_valid(valid) != valid) std::abort();

  const auto name = sanitize_file_name(in, limit);
  if (utf8_valid(name) != name) std::abort();
  if (count_chars(name, [](char32_t c) { return is_control_char(c) || c == '/' || c == '\\'; }) >
      limit)
    std::abort();

  const auto stripped = strip_control_chars(in, limit);
  if (count_chars(stripped, is_control_char) > limit) std::abort();

  // No limit applies here, so the count is dropped and only the character check matters.
  const auto kept = strip_control_keep_newline(in);
  count_chars(kept, [](char32_t c) { return c != '\n' && is_control_char(c); });

  const auto cut = cut_with_ellipsis(in, limit);
  const std::size_t cut_len =
      count_chars(cut, [](char32_t c) { return c != '\n' && is_control_char(c); });
  if (cut_len > limit) std::abort();
  // A result below the limit must be the whole filtered text; one exactly at it may be whole or
  // cut.
  if (cut_len < limit && cut != kept) std::abort();
  return 0;
}
