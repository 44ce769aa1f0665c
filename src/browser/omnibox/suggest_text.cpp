/*
 * Lower-cases, measures, cuts and compares UTF-8 text by character rather than by byte. The
 * comparing, cutting and counting functions all step through the text with util::utf8_next, so
 * they agree on what one character is. Lower-casing takes ICU's UTF-16 route, unless the text is
 * plain ASCII.
 */
#include "browser/omnibox/suggest_text.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <vector>

#include "util/text.h"
#include "util/utf8.h"

namespace qm::browser {
namespace {

std::u32string decode(std::string_view text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) out.push_back(util::utf8_next(text, pos));
  return out;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  // ASCII maps byte for byte, so the three conversions below are skipped.
  if (is_ascii(text)) return util::ascii_lower(text);
  const std::string valid = util::utf8_valid(text);
  UErrorCode status = U_ZERO_ERROR;
  int32_t units = 0;
  // This call only measures: with no buffer ICU reports an overflow error along with the needed
  // length. The status is reset after it, because ICU functions do nothing when entered with a
  // failed status.
  u_strFromUTF8(nullptr, 0, &units, valid.data(), static_cast<int32_t>(valid.size()), &status);
  status = U_ZERO_ERROR;
  // One unit more than measured leaves room for the terminating NUL.
  std::vector<UChar> wide(static_cast<std::size_t>(units) + 1);
  u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &units, valid.data(),
                static_cast<int32_t>(valid.size()), &status);
  // A failed conversion gives back the well-formed text with its case unchanged.
  if (U_FAILURE(status)) return valid;
  // Lower-casing may grow the text; ask for the size first.
  status = U_ZERO_ERROR;
  const int32_t lower_units = u_strToLower(nullptr, 0, wide.data(), units, "", &status);
  status = U_ZERO_ERROR;
  std::vector<UChar> lower(static_cast<std::size_t>(lower_units) + 1);
  u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(), units, "", &status);
  if (U_FAILURE(status)) return valid;
  status = U_ZERO_ERROR;
  int32_t bytes = 0;
  u_strToUTF8(nullptr, 0, &bytes, lower.data(), lower_units, &status);
  status = U_ZERO_ERROR;
  // Sized without room for a NUL; ICU then reports a warning, which U_FAILURE does not count as an
  // error.
  std::string out(static_cast<std::size_t>(bytes), '\0');
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &bytes, lower.data(), lower_units,
              &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return valid;
  return out;
}

bool within_one_edit(std::string_view a_text, std::string_view b_text) {
  const std::u32string a = decode(a_text), b = decode(b_text);
  if (a == b) return true;
  // The texts differ here, so both scans stop at a mismatch before running off an end. "form" and
  // "from" give first 1 and last 2 with crossed letters, which is one swap.
  if (a.size() == b.size()) {
    std::size_t first = 0;
    while (a[first] == b[first]) ++first;
    std::size_t last = a.size() - 1;
    while (a[last] == b[last]) --last;
    if (first == last) return true;                                          // one substitution
    return last == first + 1 && a[first] == b[last] && a[last] == b[first];  // one swap
  }
  const std::u32string& longer = a.size() > b.size() ? a : b;
  const std::u32string& shorter = a.size() > b.size() ? b : a;
  if (longer.size() != shorter.size() + 1) return false;
  std::size_t i = 0;
  while (i < shorter.size() && shorter[i] == longer[i]) ++i;
  // Skips the extra character of the longer text and compares the rest: "cat" and "cart" part at
  // index 2, then "t" matches "t".
  return std::equal(shorter.begin() + static_cast<std::ptrdiff_t>(i), shorter.end(),
                    longer.begin() + static_cast<std::ptrdiff_t>(i) + 1);
}

// The result is a view into `text`, cut on a character boundary, and lives no longer than its
// storage.
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) util::utf8_next(text, pos);
  return text.substr(0, pos);
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) util::utf8_next(text, pos);
  return n;
}

}  // namespace qm::browser
