#include "util/url_parser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "util/url.h"
#include "util/url_host.h"
#include "util/url_percent.h"

namespace qm::util {

using url_detail::EncodeSet;
using url_detail::is_ascii_alnum;
using url_detail::is_ascii_alpha;
using url_detail::is_ascii_digit;
using url_detail::percent_encode_append;
using State = url_detail::ParserState;

namespace {

constexpr int kEof = -1;

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// The first segment of a serialized path list.
std::string_view first_segment(std::string_view path) {
  if (path.empty()) return path;
  return path.substr(1, path.find('/', 1) - 1);
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (url_detail::ascii_lower(a[i]) != url_detail::ascii_lower(b[i])) return false;
  }
  return true;
}

bool is_single_dot(std::string_view s) {
  return s == "." || iequals(s, "%2e");
}

bool is_double_dot(std::string_view s) {
  if (s.size() < 2 || s.size() > 6 || (s[0] != '.' && s[0] != '%')) return false;
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

bool is_scheme_char(unsigned char c) {
  return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.';
}

// The code points that the scans of a component look for, as bits, so that one table lookup per
// byte finds where a run ends.
constexpr std::uint8_t kSlash = 1;
constexpr std::uint8_t kBackslash = 2;
constexpr std::uint8_t kQuestionMark = 4;
constexpr std::uint8_t kNumberSign = 8;
constexpr std::uint8_t kColon = 16;
constexpr std::uint8_t kBracket = 32;
constexpr std::uint8_t kDotOrPercent = 64;  // may start a "." or ".." segment
constexpr std::array<std::uint8_t, 256> kDelimiters = [] {
  std::array<std::uint8_t, 256> t{};
  t['/'] = kSlash;
  t['\\'] = kBackslash;
  t['?'] = kQuestionMark;
  t['#'] = kNumberSign;
  t[':'] = kColon;
  t['['] = kBracket;
  t[']'] = kBracket;
  t['.'] = kDotOrPercent;
  t['%'] = kDotOrPercent;
  return t;
}();

// The same with one bit more: bytes of the path percent-encode set, for the path's one scan.
constexpr std::uint8_t kPathEncoded = 128;
// Built when the program starts, from the encode sets' table, which is a constant.
const std::array<std::uint8_t, 256> kPathBytes = [] {
  std::array<std::uint8_t, 256> t = kDelimiters;
  for (int c = 0; c < 256; ++c) {
    if (url_detail::in_encode_set(static_cast<unsigned char>(c), EncodeSet::path)) {
      t[c] |= kPathEncoded;
    }
  }
  return t;
}();

bool is_removed_or_beyond_ascii(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\r' || c >= 0x80;
}

// Whether the input has a tab, newline or byte beyond ASCII; eight bytes at a time.
bool needs_preparing(std::string_view s) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighBits = 0x8080808080808080;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    // Sets the high bit of every byte below 0x0e or from 0x80 on (and maybe of the byte above
    // such a byte); only then do the eight bytes need a closer look.
    if (((word - kOnes * 0x0e) | word) & kHighBits) {
      for (std::size_t k = i; k < i + 8; ++k) {
        if (is_removed_or_beyond_ascii(static_cast<unsigned char>(s[k]))) return true;
      }
    }
  }
  for (; i < s.size(); ++i) {
    if (is_removed_or_beyond_ascii(static_cast<unsigned char>(s[i]))) return true;
  }
  return false;
}

// The input as the parser reads it: leading and trailing C0 controls and spaces removed (not for
// setters), tabs and newlines removed, invalid UTF-8 replaced. Most inputs need none of that and
// are read in place; `storage` holds the changed text of the others.
std::string_view prepare_input(std::string_view input, bool trim, std::string& storage) {
  if (trim) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
      input.remove_prefix(1);
    }
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
      input.remove_suffix(1);
    }
  }
  if (!needs_preparing(input)) return input;
  std::string_view text = input;
  // A set searched byte by byte: string_view::find_first_of would search the set for each byte.
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return c == '\t' || c == '\n' || c == '\r'; })) {
    storage.reserve(text.size());
    for (char c : text) {
      if (c != '\t' && c != '\n' && c != '\r') storage.push_back(c);
    }
    text = storage;
  }
  if (!url_detail::is_valid_utf8(text)) {
    storage = url_detail::to_valid_utf8(text);
    text = storage;
  }
  return text;
}

}  // namespace

// The states that read a component (scheme, authority, host, port, path segments, query,
// fragment) take its whole run of input at once and then act on the code point that ends it,
// which is where the standard's one-code-point-at-a-time loop would stand. Where the standard
// goes on with the next state at that same code point, the state calls it directly.
class UrlParser::Machine {
 public:
  Machine(std::string_view input, const Url* base, Url& url, State override)
      : in_(input), base_(base), url_(url), override_(override) {}

  bool parse() {
    state_ = has_override() ? override_ : State::scheme_start;
    for (p_ = 0;; ++p_) {
      Step step = run_state(at(p_));
      if (step == Step::done) return true;
      if (step == Step::failure) return false;
      if (p_ >= size()) return true;
    }
  }

 private:
  using SchemeKind = Url::SchemeKind;
  enum class Step { proceed, done, failure };

  // The default port of a special scheme, -1 for "file" and for schemes that are not special.
  static int default_port(SchemeKind kind) {
    switch (kind) {
      case SchemeKind::http:
      case SchemeKind::ws:
        return 80;
      case SchemeKind::https:
      case SchemeKind::wss:
        return 443;
      case SchemeKind::ftp:
        return 21;
      default:
        return -1;
    }
  }

  int at(std::ptrdiff_t i) const {
    return i >= 0 && i < size() ? static_cast<unsigned char>(in_[i]) : kEof;
  }
  std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(in_.size()); }
  std::string_view from_pointer() const {
    return p_ < size() ? in_.substr(static_cast<std::size_t>(p_)) : std::string_view();
  }
  std::string_view input_range(std::ptrdiff_t from, std::ptrdiff_t to) const {
    return in_.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
  }
  bool special() const { return url_.scheme_kind_ != SchemeKind::not_special; }
  bool has_override() const { return override_ != State::none; }
  // "/" and, in special URLs, "\" end a path segment and the authority.
  bool is_slash(int c) const { return c == '/' || (c == '\\' && special()); }
  std::uint8_t slashes() const { return special() ? kSlash | kBackslash : kSlash; }
  // What ends the authority, a host and a port.
  std::uint8_t authority_end() const { return slashes() | kQuestionMark | kNumberSign; }
  bool ends_authority(int c) const { return c == kEof || (kDelimiters[c] & authority_end()); }
  // The first position from `from` on that holds one of `delimiters`, or the end.
  std::ptrdiff_t find(std::ptrdiff_t from, std::uint8_t delimiters) const {
    const std::ptrdiff_t n = size();
    while (from < n && !(kDelimiters[static_cast<unsigned char>(in_[from])] & delimiters)) ++from;
    return from;
  }

  void copy_scheme_from_base() {
    url_.scheme_ = base_->scheme_;
    url_.scheme_kind_ = base_->scheme_kind_;
  }

  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  void shorten_path() {
    auto& path = url_.path_;
    if (url_.scheme_kind_ == SchemeKind::file && path.size() == 3 &&
        is_normalized_windows_drive_letter(first_segment(path))) {
      return;
    }
    auto last = path.rfind('/');
    if (last != std::string::npos) path.resize(last);
  }

  // "?" starts the query and "#" the fragment; answers whether `c` was one of them.
  bool begin_query_or_fragment(int c) {
    if (c == '?') {
      url_.query_ = std::string();
      state_ = State::query;
    } else if (c == '#') {
      url_.fragment_ = std::string();
      state_ = State::fragment;
    } else {
      return false;
    }
    return true;
  }

  Step run_state(int c) {
    switch (state_) {
      case State::scheme_start:
        if (c != kEof && is_ascii_alpha(static_cast<unsigned char>(c))) {
          buffer_.push_back(url_detail::ascii_lower(static_cast<char>(c)));
          state_ = State::scheme;
        } else if (!has_override()) {
          state_ = State::no_scheme;
          --p_;
        } else {
          return Step::failure;
        }
        return Step::proceed;

      case State::scheme:
        return scheme_state();

      case State::no_scheme:
        if (!base_ || (base_->opaque_path_ && c != '#')) return Step::failure;
        if (base_->opaque_path_ && c == '#') {
          copy_scheme_from_base();
          url_.opaque_path_ = true;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          url_.fragment_ = std::string();
          state_ = State::fragment;
        } else if (base_->scheme_kind_ != SchemeKind::file) {
          state_ = State::relative;
          --p_;
        } else {
          state_ = State::file;
          --p_;
        }
        return Step::proceed;

      case State::special_relative_or_authority:
        if (c == '/' && at(p_ + 1) == '/') {
          state_ = State::special_authority_ignore_slashes;
          ++p_;
        } else {
          state_ = State::relative;
          --p_;
        }
        return Step::proceed;

      case State::path_or_authority:
        if (c == '/') {
          state_ = State::authority;
        } else {
          state_ = State::path;
          --p_;
        }
        return Step::proceed;

      case State::relative:
        copy_scheme_from_base();
        if (is_slash(c)) {
          state_ = State::relative_slash;
        } else {
          copy_authority_from_base();
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (!begin_query_or_fragment(c) && c != kEof) {
            url_.query_.reset();
            shorten_path();
            state_ = State::path;
            --p_;
          }
        }
        return Step::proceed;

      case State::relative_slash:
        if (special() && (c == '/' || c == '\\')) {
          state_ = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state_ = State::authority;
        } else {
          copy_authority_from_base();
          state_ = State::path;
          --p_;
        }
        return Step::proceed;

      case State::special_authority_slashes:
      case State::special_authority_ignore_slashes:
        return special_authority_slashes_state();

      case State::authority:
        return authority_state();

      case State::host:
      case State::hostname:
        return host_state();

      case State::port:
        return port_state();

      case State::file:
        url_.set_scheme("file");
        url_.host_ = std::string();
        if (c == '/' || c == '\\') {
          state_ = State::file_slash;
        } else if (base_ && base_->scheme_kind_ == SchemeKind::file) {
          url_.host_ = base_->host_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (!begin_query_or_fragment(c) && c != kEof) {
            url_.query_.reset();
            if (!starts_with_windows_drive_letter(from_pointer())) {
              shorten_path();
            } else {
              url_.path_.clear();
            }
            state_ = State::path;
            --p_;
          }
        } else {
          state_ = State::path;
          --p_;
        }
        return Step::proceed;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state_ = State::file_host;
        } else {
          if (base_ && base_->scheme_kind_ == SchemeKind::file) {
            url_.host_ = base_->host_;
            std::string_view drive = first_segment(base_->path_);
            if (!starts_with_windows_drive_letter(from_pointer()) &&
                is_normalized_windows_drive_letter(drive)) {
              url_.path_.push_back('/');
              url_.path_ += drive;
            }
          }
          state_ = State::path;
          --p_;
        }
        return Step::proceed;

      case State::file_host:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p_;
          if (!has_override() && is_windows_drive_letter(buffer_)) {
            state_ = State::path;
          } else if (buffer_.empty()) {
            url_.host_ = std::string();
            if (has_override()) return Step::done;
            state_ = State::path_start;
          } else {
            auto host = url_detail::parse_host(buffer_, true);
            if (!host) return Step::failure;
            if (*host == "localhost") host->clear();
            url_.host_ = std::move(host);
            if (has_override()) return Step::done;
            buffer_.clear();
            state_ = State::path_start;
          }
        } else {
          buffer_.push_back(static_cast<char>(c));
        }
        return Step::proceed;

      case State::path_start:
        if (special()) {
          state_ = State::path;
          if (c == '/' || c == '\\') ++p_;
          return path_state();
        } else if (!has_override() && c == '?') {
          url_.query_ = std::string();
          state_ = State::query;
        } else if (!has_override() && c == '#') {
          url_.fragment_ = std::string();
          state_ = State::fragment;
        } else if (c != kEof) {
          state_ = State::path;
          if (c != '/') --p_;
        } else if (has_override() && !url_.host_) {
          url_.path_.push_back('/');
        }
        return Step::proceed;

      case State::path:
        return path_state();

      case State::opaque_path:
        return opaque_path_state();

      case State::query:
        return query_state();

      case State::fragment:
        // The rest of the input.
        percent_encode_append(*url_.fragment_, from_pointer(), EncodeSet::fragment);
        p_ = size();
        return Step::proceed;

      case State::none:
        break;
    }
    return Step::failure;
  }

  Step scheme_state() {
    std::ptrdiff_t end = p_;
    while (end < size() && is_scheme_char(static_cast<unsigned char>(in_[end]))) ++end;
    const std::size_t from = buffer_.size();
    buffer_.append(input_range(p_, end));
    for (std::size_t k = from; k < buffer_.size(); ++k)
      buffer_[k] = url_detail::ascii_lower(buffer_[k]);
    p_ = end;
    if (at(p_) != ':') {
      if (has_override()) return Step::failure;
      buffer_.clear();
      state_ = State::no_scheme;
      p_ = -1;
      return Step::proceed;
    }
    if (has_override()) {
      SchemeKind kind = Url::classify_scheme(buffer_);
      if (special() != (kind != SchemeKind::not_special)) return Step::done;
      if ((url_.has_credentials() || url_.port_) && kind == SchemeKind::file) return Step::done;
      if (url_.scheme_kind_ == SchemeKind::file && url_.host_ && url_.host_->empty()) {
        return Step::done;
      }
    }
    url_.set_scheme(buffer_);
    if (has_override()) {
      if (url_.port_ && *url_.port_ == default_port(url_.scheme_kind_)) url_.port_.reset();
      return Step::done;
    }
    buffer_.clear();
    if (url_.scheme_kind_ == SchemeKind::file) {
      state_ = State::file;
    } else if (special() && base_ && base_->scheme_kind_ == url_.scheme_kind_) {
      state_ = State::special_relative_or_authority;
    } else if (special()) {
      state_ = State::special_authority_slashes;
      ++p_;
      return special_authority_slashes_state();
    } else if (at(p_ + 1) == '/') {
      state_ = State::path_or_authority;
      ++p_;
    } else {
      url_.opaque_path_ = true;
      url_.path_.clear();
      state_ = State::opaque_path;
    }
    return Step::proceed;
  }

  // The two states differ only in their validation errors: both skip every "/" and "\\" and
  // go on with the authority.
  Step special_authority_slashes_state() {
    while (at(p_) == '/' || at(p_) == '\\') ++p_;
    state_ = State::authority;
    return authority_state();
  }

  // The standard collects the authority up to each "@" in turn: every "@" but the last becomes
  // "%40" of the credentials, and the first ":" of all of them starts the password.
  Step authority_state() {
    std::ptrdiff_t end = find(p_, authority_end());
    std::string_view authority = input_range(p_, end);
    std::size_t last_at = authority.rfind('@');
    if (last_at != std::string_view::npos) {
      std::string_view credentials = authority.substr(0, last_at);
      std::size_t colon = credentials.find(':');
      percent_encode_append(url_.username_, credentials.substr(0, colon), EncodeSet::userinfo);
      if (colon != std::string_view::npos) {
        percent_encode_append(url_.password_, credentials.substr(colon + 1), EncodeSet::userinfo);
      }
      if (last_at + 1 == authority.size()) return Step::failure;
      p_ += static_cast<std::ptrdiff_t>(last_at) + 1;
    }
    state_ = State::host;
    return host_state();
  }

  Step host_state() {
    if (has_override() && url_.scheme_kind_ == SchemeKind::file) {
      --p_;
      state_ = State::file_host;
      return Step::proceed;
    }
    // A ":" inside brackets belongs to an IPv6 address.
    bool inside_brackets = false;
    std::ptrdiff_t end = p_;
    for (;; ++end) {
      end = find(end, authority_end() | kColon | kBracket);
      int c = at(end);
      if (c == '[' || c == ']') {
        inside_brackets = c == '[';
      } else if (c != ':' || !inside_brackets) {
        break;
      }
    }
    std::string_view text = input_range(p_, end);
    p_ = end;
    if (at(p_) == ':') {
      if (text.empty()) return Step::failure;
      if (override_ == State::hostname) return Step::failure;
      auto host = url_detail::parse_host(text, special());
      if (!host) return Step::failure;
      url_.host_ = std::move(host);
      state_ = State::port;
      ++p_;
      return port_state();
    }
    if (special() && text.empty()) return Step::failure;
    if (has_override() && text.empty() && (url_.has_credentials() || url_.port_)) {
      return Step::failure;
    }
    auto host = url_detail::parse_host(text, special());
    if (!host) return Step::failure;
    url_.host_ = std::move(host);
    state_ = State::path_start;
    if (has_override()) return Step::done;
    return run_state(at(p_));
  }

  Step port_state() {
    std::ptrdiff_t end = p_;
    unsigned port = 0;
    while (end < size() && is_ascii_digit(static_cast<unsigned char>(in_[end]))) {
      port = port * 10 + static_cast<unsigned>(in_[end] - '0');
      if (port > 65535) port = 65536;  // too large already; the value no longer matters
      ++end;
    }
    bool has_digits = end > p_;
    p_ = end;
    if (!ends_authority(at(p_)) && !has_override()) return Step::failure;
    if (has_digits) {
      if (port > 65535) return Step::failure;
      if (static_cast<int>(port) == default_port(url_.scheme_kind_)) {
        url_.port_.reset();
      } else {
        url_.port_ = static_cast<std::uint16_t>(port);
      }
      if (has_override()) return Step::done;
    }
    if (has_override()) return Step::failure;
    state_ = State::path_start;
    return run_state(at(p_));
  }

  // Where the path ends when its segments go in as they are: no byte to percent-encode, no
  // backslash read as a slash, no segment that might be "." or "..", no drive letter to
  // rewrite. -1 otherwise. Most paths are like this, and are copied in one piece.
  std::ptrdiff_t verbatim_path_end() const {
    if (url_.scheme_kind_ == SchemeKind::file || !buffer_.empty()) return -1;
    const std::uint8_t ends = has_override() ? 0 : kQuestionMark | kNumberSign;
    const std::uint8_t stops = ends | kDotOrPercent | (special() ? kBackslash : 0);
    std::ptrdiff_t i = p_;
    const std::uint8_t looked_at = stops | kPathEncoded;
    for (const std::ptrdiff_t n = size(); i < n; ++i) {
      const std::uint8_t stop = kPathBytes[static_cast<unsigned char>(in_[i])] & looked_at;
      if (!stop) continue;
      if (stop & ends) break;
      if (stop != kDotOrPercent || i == p_ || in_[i - 1] == '/') return -1;
    }
    return i;
  }

  // Segment after segment: each runs to the next slash, "?" or "#" (both only when parsing a
  // whole URL) or the end, and is percent-encoded straight into the path.
  Step path_state() {
    auto& path = url_.path_;
    // Room for the rest of the input, so that the path grows once rather than per segment.
    const std::size_t room =
        path.size() + 1 + buffer_.size() + in_.size() - static_cast<std::size_t>(p_);
    if (path.capacity() < room) path.reserve(room);
    if (std::ptrdiff_t end = verbatim_path_end(); end >= 0) {
      path.push_back('/');
      path.append(input_range(p_, end));
      p_ = end;
      begin_query_or_fragment(at(p_));
      return Step::proceed;
    }
    const std::uint8_t segment_end =
        has_override() ? slashes() : slashes() | kQuestionMark | kNumberSign;
    for (;; ++p_) {
      const std::ptrdiff_t end = find(p_, segment_end);
      const std::size_t start = path.size();
      path.push_back('/');
      // A drive letter read as a file host ("file://C|/") starts the first segment.
      path += buffer_;
      buffer_.clear();
      percent_encode_append(path, input_range(p_, end), EncodeSet::path);
      p_ = end;
      const int c = at(p_);
      const bool slash = c != kEof && (kDelimiters[c] & slashes());
      std::string_view segment = std::string_view(path).substr(start + 1);
      if (is_double_dot(segment)) {
        path.resize(start);
        shorten_path();
        if (!slash) path.push_back('/');
      } else if (is_single_dot(segment)) {
        path.resize(start);
        if (!slash) path.push_back('/');
      } else if (url_.scheme_kind_ == SchemeKind::file && start == 0 &&
                 is_windows_drive_letter(segment)) {
        path[start + 2] = ':';
      }
      if (!slash) {
        begin_query_or_fragment(c);
        return Step::proceed;
      }
    }
  }

  Step opaque_path_state() {
    std::ptrdiff_t end = p_;
    while (end < size() && in_[end] != '?' && in_[end] != '#') ++end;
    auto& path = url_.path_;
    percent_encode_append(path, input_range(p_, end), EncodeSet::c0_control);
    // A space right before the query or fragment is kept visible, so that removing them later
    // cannot leave a trailing space that a new parse would drop.
    if (end > p_ && end < size() && in_[end - 1] == ' ') {
      path.pop_back();
      path += "%20";
    }
    p_ = end;
    begin_query_or_fragment(at(p_));
    return Step::proceed;
  }

  // Up to "#" (only when parsing a whole URL) or the end.
  Step query_state() {
    const std::size_t hash = has_override() ? std::string_view::npos : in_.find('#', p_);
    const std::ptrdiff_t end =
        hash == std::string_view::npos ? size() : static_cast<std::ptrdiff_t>(hash);
    percent_encode_append(*url_.query_, input_range(p_, end),
                          special() ? EncodeSet::special_query : EncodeSet::query);
    p_ = end;
    if (at(p_) == '#') {
      url_.fragment_ = std::string();
      state_ = State::fragment;
    }
    return Step::proceed;
  }

  std::string_view in_;
  const Url* base_;
  Url& url_;
  State override_;
  State state_ = State::scheme_start;
  std::ptrdiff_t p_ = 0;
  std::string buffer_;  // the scheme, and the host of a file URL
};

bool UrlParser::run(std::string_view input, const Url* base, Url& url, State override) {
  std::string storage;
  Machine machine(prepare_input(input, override == State::none, storage), base, url, override);
  return machine.parse();
}

}  // namespace qm::util
