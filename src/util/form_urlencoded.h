#pragma once

// application/x-www-form-urlencoded, as browsers read and write it (URLSearchParams).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::util {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// Splits at "&", drops empty pieces, splits each at the first "=", turns "+" into a space and
// percent-decodes; invalid UTF-8 in a name or value becomes U+FFFD.
FormPairs form_urlencoded_parse(std::string_view input);

// One name or value as the parser decodes it: "+" a space, then percent-decoded, invalid UTF-8
// as U+FFFD.
std::string form_urlencoded_decode(std::string_view part);

// Each pair as name "=" value, joined with "&", both encoded by the byte serializer.
std::string form_urlencoded_serialize(const FormPairs& pairs);

// Alphanumerics and "*-._" kept, space as "+", every other byte as "%XX" (upper-case hex).
std::string form_urlencoded_byte_serialize(std::string_view bytes);

}  // namespace qm::util
