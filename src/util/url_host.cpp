#include "util/url_host.h"

#include <idn2.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

#include "util/url_percent.h"

namespace qm::util::url_detail {

namespace {

constexpr std::string_view kForbiddenHostChars("\0\t\n\r #/:<>?@[\\]^|", 17);

// Forbidden host code points, and forbidden domain code points (those plus C0 controls, "%" and
// DEL), as one table.
constexpr std::uint8_t kForbiddenHost = 1, kForbiddenDomain = 2;
constexpr std::array<std::uint8_t, 256> kForbidden = [] {
  std::array<std::uint8_t, 256> t{};
  for (char c : kForbiddenHostChars) t[static_cast<unsigned char>(c)] = kForbiddenHost;
  for (int c = 0; c <= 0x1f; ++c) t[c] |= kForbiddenDomain;
  for (char c : kForbiddenHostChars) t[static_cast<unsigned char>(c)] |= kForbiddenDomain;
  t['%'] |= kForbiddenDomain;
  t[0x7f] |= kForbiddenDomain;
  return t;
}();

bool is_forbidden_host_char(unsigned char c) {
  return kForbidden[c] & kForbiddenHost;
}

bool is_forbidden_domain_char(unsigned char c) {
  return kForbidden[c] & kForbiddenDomain;
}

// An IPv4 number: decimal, "0x" hex or "0" octal. Values are capped just above 2^32 so that
// overlong inputs cannot overflow.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  constexpr std::uint64_t kCap = std::uint64_t{1} << 33;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    unsigned digit;
    if (radix == 16 && is_ascii_hex(c)) {
      digit = static_cast<unsigned>(hex_value(c));
    } else if (is_ascii_digit(c) && static_cast<unsigned>(c - '0') < radix) {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    if (value > kCap) value = kCap;
  }
  return value;
}

bool ends_in_number(std::string_view s) {
  // The last label, not counting one empty label after a final ".".
  if (s.empty()) return false;
  if (s.back() == '.') s.remove_suffix(1);
  std::string_view last = s.substr(s.rfind('.') + 1);
  // Every IPv4 number starts with a digit; most domains end in a letter.
  if (last.empty() || !is_ascii_digit(static_cast<unsigned char>(last.front()))) return false;
  bool digits = true;
  for (char c : last) digits = digits && is_ascii_digit(static_cast<unsigned char>(c));
  return digits || parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view s) {
  if (s.size() > 1 && s.back() == '.') s.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  for (std::size_t start = 0;;) {
    std::size_t dot = s.find('.', start);
    if (count == numbers.size()) return std::nullopt;
    auto n = parse_ipv4_number(s.substr(start, dot - start));
    if (!n) return std::nullopt;
    numbers[count++] = *n;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((ipv4 >> shift) & 0xff);
    if (shift) out.push_back('.');
  }
  return out;
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> int {
    return i < in.size() ? static_cast<unsigned char>(in[i]) : -1;
  };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && is_ascii_hex(static_cast<unsigned char>(at(p)))) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<unsigned char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= static_cast<std::size_t>(length);
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<unsigned char>(at(p)))) return std::nullopt;
        while (at(p) != -1 && is_ascii_digit(static_cast<unsigned char>(at(p)))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written as "::".
  int best_start = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (i == best_start) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    unsigned v = address[i];
    char digits[4];
    int n = 0;
    do {
      digits[n++] = kHex[v & 0xf];
      v >>= 4;
    } while (v);
    while (n) out.push_back(digits[--n]);
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

std::optional<std::string> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_char(static_cast<unsigned char>(c))) return std::nullopt;
  }
  std::string out;
  percent_encode_append(out, input, EncodeSet::c0_control);
  return out;
}

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool is_a_label(std::string_view label) {
  return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' &&
         label[2] == '-' && label[3] == '-';
}

// Calls `f` with each label: split at "." and at the three characters that IDNA maps to it
// (U+3002, U+FF0E, U+FF61).
template <typename F>
void for_each_label(std::string_view s, F&& f) {
  std::size_t start = 0, i = 0;
  while (i < s.size()) {
    std::size_t width = 0;
    if (s[i] == '.') {
      width = 1;
    } else if (s.substr(i, 3) == "\xe3\x80\x82" || s.substr(i, 3) == "\xef\xbc\x8e" ||
               s.substr(i, 3) == "\xef\xbd\xa1") {
      width = 3;
    }
    if (width) {
      f(s.substr(start, i - start));
      i += width;
      start = i;
    } else {
      ++i;
    }
  }
  f(s.substr(start));
}

struct FreeDeleter {
  void operator()(char* p) const { idn2_free(p); }
};

// One label through libidn2. Labels go one by one so that the DNS length limits libidn2 applies
// to whole names, and its hyphen rules, stay away from the ASCII labels beside an IDN.
std::optional<std::string> label_to_ascii(std::string_view label) {
  std::string input(label);
  char* raw = nullptr;
  int rc =
      idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(input.c_str()),
                     reinterpret_cast<std::uint8_t**>(&raw), IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  std::unique_ptr<char, FreeDeleter> out(raw);
  if (rc != IDN2_OK || !out) return std::nullopt;
  return std::string(out.get());
}

// Code points of the right-to-left scripts (bidi classes R, AL and AN lie in these blocks).
bool is_rtl(std::uint32_t cp) {
  return (cp >= 0x0590 && cp <= 0x08ff) || (cp >= 0xfb1d && cp <= 0xfdff) ||
         (cp >= 0xfe70 && cp <= 0xfefe) || (cp >= 0x10800 && cp <= 0x10fff) ||
         (cp >= 0x1e800 && cp <= 0x1efff);
}

// `s` is valid UTF-8.
bool has_rtl(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 0 : c < 0xe0 ? 1 : c < 0xf0 ? 2 : 3;
    std::uint32_t cp = n == 0 ? c : c & (0x3f >> n);
    for (std::size_t k = 1; k <= n && i + k < s.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    }
    if (is_rtl(cp)) return true;
    i += n + 1;
  }
  return false;
}

// The U-label of an A-label; "" when libidn2 cannot give it.
std::string to_unicode(const std::string& a_label) {
  char* raw = nullptr;
  int rc = idn2_to_unicode_8z8z(a_label.c_str(), &raw, 0);
  std::unique_ptr<char, FreeDeleter> out(raw);
  return rc == IDN2_OK && out ? std::string(out.get()) : std::string();
}

struct IdnaLabel {
  std::optional<std::string> ascii;  // none when IDNA refuses the label
  std::string unicode;               // the mapped label, for the bidi rule
};

// libidn2 takes microseconds a label, longer than all the rest of a parse, and the labels that
// need it come back again and again (each request to a site, each key typed in the omnibox), so
// every thread keeps its last answers, in pairs of slots picked by a hash of the label: two
// labels of one pair that come by turns do not push each other out.
const IdnaLabel& idna_label(std::string_view label) {
  struct Slot {
    bool filled = false;
    std::string label;
    IdnaLabel answer;
  };
  thread_local std::array<Slot, 64> slots;
  const std::size_t pair = std::hash<std::string_view>{}(label) % (slots.size() / 2) * 2;
  Slot& recent = slots[pair];
  Slot& older = slots[pair + 1];
  if (recent.filled && recent.label == label) return recent.answer;
  // The older one goes; the hit or the new answer becomes the recent one.
  std::swap(recent, older);
  if (!recent.filled || recent.label != label) {
    recent.answer.ascii = label_to_ascii(label);
    const auto& ascii = recent.answer.ascii;
    recent.answer.unicode = !ascii               ? std::string()
                            : is_a_label(*ascii) ? to_unicode(*ascii)
                                                 : *ascii;
    recent.label.assign(label);
    recent.filled = true;
  }
  return recent.answer;
}

// In a domain with a right-to-left label, browsers hold the left-to-right labels to the bidi rule
// too: they start with a letter and end with a letter or a digit. libidn2 checks each label on
// its own, so this covers the ASCII ends of those labels.
bool ltr_label_fits_bidi_domain(std::string_view u_label) {
  if (u_label.empty()) return true;
  auto first = static_cast<unsigned char>(u_label.front());
  auto last = static_cast<unsigned char>(u_label.back());
  return (first >= 0x80 || is_ascii_alpha(first)) && (last >= 0x80 || is_ascii_alnum(last));
}

enum class PlainDomain { valid, invalid, needs_idna };

// What a byte of a domain asks for beyond being copied: most bytes are lower-case letters,
// digits and "-", which ask for nothing.
constexpr std::uint8_t kUpper = 1, kDot = 2, kBeyondAscii = 4, kForbiddenInDomain = 8;
constexpr std::array<std::uint8_t, 256> kDomainBytes = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kUpper;
  t['.'] = kDot;
  for (int c = 0x80; c < 0x100; ++c) t[c] = kBeyondAscii;
  for (int c = 0; c < 0x80; ++c) {
    if (kForbidden[c] & kForbiddenDomain) t[c] = kForbiddenInDomain;
  }
  return t;
}();

// A domain of ASCII without an A-label, which UTS 46 maps to its lower case and nothing more,
// is lowered in place and checked here; anything else needs IDNA.
PlainDomain lower_plain_domain(std::string& domain) {
  if (is_a_label(domain)) return PlainDomain::needs_idna;
  for (std::size_t i = 0; i < domain.size(); ++i) {
    const std::uint8_t what = kDomainBytes[static_cast<unsigned char>(domain[i])];
    if (what == 0) continue;
    if (what & kBeyondAscii) return PlainDomain::needs_idna;
    // A forbidden code point fails a domain whichever way it is read.
    if (what & kForbiddenInDomain) return PlainDomain::invalid;
    if (what & kUpper) domain[i] = static_cast<char>(domain[i] + ('a' - 'A'));
    if ((what & kDot) && is_a_label(std::string_view(domain).substr(i + 1))) {
      return PlainDomain::needs_idna;
    }
  }
  return domain.empty() ? PlainDomain::invalid : PlainDomain::valid;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::string plain(domain);
  switch (lower_plain_domain(plain)) {
    case PlainDomain::valid:
      return plain;
    case PlainDomain::invalid:
      return std::nullopt;
    case PlainDomain::needs_idna:
      break;
  }
  // A sequence that is not UTF-8 would decode to U+FFFD, which IDNA refuses.
  if (!is_valid_utf8(domain) || domain.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string result;
  result.reserve(domain.size());
  // In a domain with a right-to-left label every other label must fit the bidi rule.
  bool bidi_domain = false;
  bool others_fit = true;
  bool refused = false;
  for_each_label(domain, [&](std::string_view label) {
    if (refused) return;
    if (is_ascii(label) && !is_a_label(label)) {
      // UTS 46 maps ASCII to its lower case; only A-labels and labels beyond ASCII need IDNA.
      const std::size_t start = result.size();
      for (char c : label) result.push_back(ascii_lower(c));
      others_fit = others_fit && ltr_label_fits_bidi_domain(std::string_view(result).substr(start));
    } else {
      const IdnaLabel& idna = idna_label(label);
      if (!idna.ascii) {
        refused = true;
        return;
      }
      result += *idna.ascii;
      if (has_rtl(idna.unicode)) {
        bidi_domain = true;
      } else {
        others_fit = others_fit && ltr_label_fits_bidi_domain(idna.unicode);
      }
    }
    result.push_back('.');
  });
  if (refused || (bidi_domain && !others_fit)) return std::nullopt;
  result.pop_back();
  if (result.empty()) return std::nullopt;
  for (char c : result) {
    if (is_forbidden_domain_char(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return result;
}

std::optional<std::string> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  if (!special) return parse_opaque_host(input);
  auto ascii = input.find('%') == std::string_view::npos ? domain_to_ascii(input)
                                                         : domain_to_ascii(percent_decode(input));
  if (!ascii) return std::nullopt;
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace qm::util::url_detail
