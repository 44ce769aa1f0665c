/*
 * Separates an explicit scheme from the rest of typed text, or finds none as soon as one test
 * fails, which lets the caller go on to read the text as a host or a search.
 */
#include "browser/omnibox/split_scheme.h"

#include "util/text.h"
#include "util/unicode_space.h"
#include "util/url_percent.h"
#include "util/utf8.h"

namespace qm::browser {

std::optional<SchemeSplit> split_scheme(std::string_view text) {
  using util::url_detail::is_ascii_alnum;
  using util::url_detail::is_ascii_alpha;
  using util::url_detail::is_ascii_digit;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view scheme = text.substr(0, colon);
  if (!is_ascii_alpha(static_cast<unsigned char>(scheme.front()))) return std::nullopt;
  for (char c : scheme) {
    // "." is refused here though URL schemes may contain it, so "example.com:8080" stays a host
    // and port.
    if (!is_ascii_alnum(static_cast<unsigned char>(c)) && c != '+' && c != '-') {
      return std::nullopt;
    }
  }
  const std::string_view rest = text.substr(colon + 1);
  if (rest.empty() || is_ascii_digit(static_cast<unsigned char>(rest.front()))) {
    return std::nullopt;
  }
  std::size_t pos = 0;
  // "note: buy milk" has no scheme because of this test. The rest is known not to be empty, so
  // there is a character to read.
  if (util::is_unicode_space(util::utf8_next(rest, pos))) return std::nullopt;
  return SchemeSplit{util::ascii_lower(scheme), std::string(rest)};
}

}  // namespace qm::browser
