#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::browser {

struct SchemeSplit {
  std::string scheme;  // ASCII lower case
  std::string rest;    // the text after the first ":", unchanged
  bool operator==(const SchemeSplit&) const = default;
};

// The explicit scheme of typed text: an ASCII letter followed by letters, numerals, "+" or "-"
// before the first ":", and a rest that does not begin with a numeral or white space. A dot
// before the ":" (a host and its port), a numeral after it ("localhost:8080") or a space after it
// (a note) means the text has no scheme.
std::optional<SchemeSplit> split_scheme(std::string_view text);

}  // namespace qm::browser
