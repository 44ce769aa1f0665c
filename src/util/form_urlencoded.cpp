/*
 * Reads and writes the name and value pairs of a web form. Parsing cuts at the separators first
 * and decodes each name and value afterwards, so an escaped "&" or "=" stays part of the text.
 */
#include "util/form_urlencoded.h"

#include "util/url_percent.h"

namespace qm::util {

std::string form_urlencoded_decode(std::string_view part) {
  std::string spaced(part);
  // Before percent-decoding, so that an escaped plus survives: "a+b%2Bc" becomes "a b+c".
  for (char& c : spaced) {
    if (c == '+') c = ' ';
  }
  return url_detail::to_valid_utf8(url_detail::percent_decode(spaced));
}

FormPairs form_urlencoded_parse(std::string_view input) {
  FormPairs pairs;
  while (!input.empty()) {
    std::size_t amp = input.find('&');
    std::string_view piece = input.substr(0, amp);
    input = amp == std::string_view::npos ? std::string_view() : input.substr(amp + 1);
    if (piece.empty()) continue;
    // Only the first "=" splits: "a=b=c" gives "a" and "b=c"; without one the value is empty.
    std::size_t eq = piece.find('=');
    std::string_view name = piece.substr(0, eq);
    std::string_view value =
        eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    pairs.emplace_back(form_urlencoded_decode(name), form_urlencoded_decode(value));
  }
  return pairs;
}

std::string form_urlencoded_byte_serialize(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    if (ch == ' ') {
      out.push_back('+');
    } else {
      url_detail::percent_encode_append(out, std::string_view(&ch, 1),
                                        url_detail::EncodeSet::form_urlencoded);
    }
  }
  return out;
}

std::string form_urlencoded_serialize(const FormPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Each pair writes at least its "=", so an empty `out` means the first pair: two empty pairs
    // give "=&=".
    if (!out.empty()) out.push_back('&');
    out += form_urlencoded_byte_serialize(name);
    out.push_back('=');
    out += form_urlencoded_byte_serialize(value);
  }
  return out;
}

}  // namespace qm::util
