#include "util/url.h"

#include <utility>

#include "util/url_host.h"
#include "util/url_percent.h"

namespace qm::util {

using url_detail::EncodeSet;
using url_detail::is_ascii_alnum;
using url_detail::is_ascii_alpha;
using url_detail::is_ascii_digit;
using url_detail::percent_encode_append;

namespace {

constexpr int kEof = -1;

enum class State {
  None,
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Hostname,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// The default port of a special scheme, -1 for "file" (special without a port), -2 for every
// scheme that is not special.
int special_scheme_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  if (scheme == "file") return -1;
  return -2;
}

bool is_special_scheme(std::string_view scheme) {
  return special_scheme_port(scheme) != -2;
}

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
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

std::string prepare_input(std::string_view input, bool trim) {
  if (trim) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
      input.remove_prefix(1);
    }
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
      input.remove_suffix(1);
    }
  }
  std::string out;
  out.reserve(input.size());
  bool ascii = true;
  for (char c : input) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    out.push_back(c);
  }
  return ascii ? out : url_detail::to_valid_utf8(out);
}

}  // namespace

class UrlParser {
 public:
  // The basic URL parser. With `override` set it changes `url` in place for one setter, and may
  // stop half-way exactly where the browser stops.
  static bool run(std::string_view raw, const Url* base, Url& url, State override) {
    UrlParser parser(prepare_input(raw, override == State::None), base, url, override);
    return parser.parse();
  }

 private:
  UrlParser(std::string input, const Url* base, Url& url, State override)
      : in_(std::move(input)), base_(base), url_(url), override_(override) {}

  int at(std::ptrdiff_t i) const {
    return i >= 0 && i < size() ? static_cast<unsigned char>(in_[i]) : kEof;
  }
  std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(in_.size()); }
  std::string_view remaining() const {
    return p_ + 1 < size() ? std::string_view(in_).substr(p_ + 1) : std::string_view();
  }
  std::string_view from_pointer() const {
    return p_ < size() ? std::string_view(in_).substr(p_) : std::string_view();
  }
  bool special() const { return is_special_scheme(url_.scheme_); }
  bool has_override() const { return override_ != State::None; }

  void shorten_path() {
    auto& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
      return;
    }
    if (!path.empty()) path.pop_back();
  }

  // "?" starts the query and "#" the fragment; answers whether `c` was one of them.
  bool begin_query_or_fragment(int c) {
    if (c == '?') {
      url_.query_ = std::string();
      state_ = State::Query;
    } else if (c == '#') {
      url_.fragment_ = std::string();
      state_ = State::Fragment;
    } else {
      return false;
    }
    return true;
  }

  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  // Answers: 1 go on, 0 stop with success, -1 failure.
  enum Step { kContinue, kReturn, kFailure };

  bool parse() {
    state_ = has_override() ? override_ : State::SchemeStart;
    for (p_ = 0;; ++p_) {
      Step step = run_state(at(p_));
      if (step == kReturn) return true;
      if (step == kFailure) return false;
      if (p_ >= size()) return true;
    }
  }

  Step run_state(int c) {
    switch (state_) {
      case State::SchemeStart:
        if (c != kEof && is_ascii_alpha(static_cast<unsigned char>(c))) {
          buffer_.push_back(url_detail::ascii_lower(static_cast<char>(c)));
          state_ = State::Scheme;
        } else if (!has_override()) {
          state_ = State::NoScheme;
          --p_;
        } else {
          return kFailure;
        }
        return kContinue;

      case State::Scheme:
        if (c != kEof &&
            (is_ascii_alnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) {
          buffer_.push_back(url_detail::ascii_lower(static_cast<char>(c)));
        } else if (c == ':') {
          if (has_override()) {
            bool buffer_special = is_special_scheme(buffer_);
            if (special() != buffer_special) return kReturn;
            if ((url_.has_credentials() || url_.port_) && buffer_ == "file") return kReturn;
            if (url_.scheme_ == "file" && url_.host_ && url_.host_->empty()) return kReturn;
          }
          url_.scheme_ = buffer_;
          if (has_override()) {
            if (url_.port_ && *url_.port_ == special_scheme_port(url_.scheme_)) url_.port_.reset();
            return kReturn;
          }
          buffer_.clear();
          if (url_.scheme_ == "file") {
            state_ = State::File;
          } else if (special() && base_ && base_->scheme_ == url_.scheme_) {
            state_ = State::SpecialRelativeOrAuthority;
          } else if (special()) {
            state_ = State::SpecialAuthoritySlashes;
          } else if (!remaining().empty() && remaining().front() == '/') {
            state_ = State::PathOrAuthority;
            ++p_;
          } else {
            url_.opaque_path_ = true;
            url_.path_.assign(1, std::string());
            state_ = State::OpaquePath;
          }
        } else if (!has_override()) {
          buffer_.clear();
          state_ = State::NoScheme;
          p_ = -1;
        } else {
          return kFailure;
        }
        return kContinue;

      case State::NoScheme:
        if (!base_ || (base_->opaque_path_ && c != '#')) return kFailure;
        if (base_->opaque_path_ && c == '#') {
          url_.scheme_ = base_->scheme_;
          url_.opaque_path_ = true;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          url_.fragment_ = std::string();
          state_ = State::Fragment;
        } else if (base_->scheme_ != "file") {
          state_ = State::Relative;
          --p_;
        } else {
          state_ = State::File;
          --p_;
        }
        return kContinue;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && at(p_ + 1) == '/') {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          ++p_;
        } else {
          state_ = State::Relative;
          --p_;
        }
        return kContinue;

      case State::PathOrAuthority:
        if (c == '/') {
          state_ = State::Authority;
        } else {
          state_ = State::Path;
          --p_;
        }
        return kContinue;

      case State::Relative:
        url_.scheme_ = base_->scheme_;
        if (c == '/' || (special() && c == '\\')) {
          state_ = State::RelativeSlash;
        } else {
          copy_authority_from_base();
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (!begin_query_or_fragment(c) && c != kEof) {
            url_.query_.reset();
            shorten_path();
            state_ = State::Path;
            --p_;
          }
        }
        return kContinue;

      case State::RelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state_ = State::Authority;
        } else {
          copy_authority_from_base();
          state_ = State::Path;
          --p_;
        }
        return kContinue;

      case State::SpecialAuthoritySlashes:
        state_ = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(p_ + 1) == '/') {
          ++p_;
        } else {
          --p_;
        }
        return kContinue;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state_ = State::Authority;
          --p_;
        }
        return kContinue;

      case State::Authority:
        if (c == '@') {
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          for (char ch : buffer_) {
            if (ch == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            percent_encode_append(password_token_seen_ ? url_.password_ : url_.username_,
                                  std::string_view(&ch, 1), EncodeSet::Userinfo);
          }
          buffer_.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (at_sign_seen_ && buffer_.empty()) return kFailure;
          p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state_ = State::Host;
        } else {
          buffer_.push_back(static_cast<char>(c));
        }
        return kContinue;

      case State::Host:
      case State::Hostname:
        if (has_override() && url_.scheme_ == "file") {
          --p_;
          state_ = State::FileHost;
        } else if (c == ':' && !inside_brackets_) {
          if (buffer_.empty()) return kFailure;
          if (override_ == State::Hostname) return kFailure;
          auto host = url_detail::parse_host(buffer_, special());
          if (!host) return kFailure;
          url_.host_ = std::move(host);
          buffer_.clear();
          state_ = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          --p_;
          if (special() && buffer_.empty()) return kFailure;
          if (has_override() && buffer_.empty() && (url_.has_credentials() || url_.port_)) {
            return kFailure;
          }
          auto host = url_detail::parse_host(buffer_, special());
          if (!host) return kFailure;
          url_.host_ = std::move(host);
          buffer_.clear();
          state_ = State::PathStart;
          if (has_override()) return kReturn;
        } else {
          if (c == '[') inside_brackets_ = true;
          if (c == ']') inside_brackets_ = false;
          buffer_.push_back(static_cast<char>(c));
        }
        return kContinue;

      case State::Port:
        if (c != kEof && is_ascii_digit(static_cast<unsigned char>(c))) {
          buffer_.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\') ||
                   has_override()) {
          if (!buffer_.empty()) {
            unsigned long port = 0;
            for (char d : buffer_) {
              port = port * 10 + static_cast<unsigned long>(d - '0');
              if (port > 65535) return kFailure;
            }
            if (static_cast<int>(port) == special_scheme_port(url_.scheme_)) {
              url_.port_.reset();
            } else {
              url_.port_ = static_cast<std::uint16_t>(port);
            }
            buffer_.clear();
            if (has_override()) return kReturn;
          }
          if (has_override()) return kFailure;
          state_ = State::PathStart;
          --p_;
        } else {
          return kFailure;
        }
        return kContinue;

      case State::File:
        url_.scheme_ = "file";
        url_.host_ = std::string();
        if (c == '/' || c == '\\') {
          state_ = State::FileSlash;
        } else if (base_ && base_->scheme_ == "file") {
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
            state_ = State::Path;
            --p_;
          }
        } else {
          state_ = State::Path;
          --p_;
        }
        return kContinue;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state_ = State::FileHost;
        } else {
          if (base_ && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path_.empty() &&
                is_normalized_windows_drive_letter(base_->path_[0])) {
              url_.path_.push_back(base_->path_[0]);
            }
          }
          state_ = State::Path;
          --p_;
        }
        return kContinue;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p_;
          if (!has_override() && is_windows_drive_letter(buffer_)) {
            state_ = State::Path;
          } else if (buffer_.empty()) {
            url_.host_ = std::string();
            if (has_override()) return kReturn;
            state_ = State::PathStart;
          } else {
            auto host = url_detail::parse_host(buffer_, true);
            if (!host) return kFailure;
            if (*host == "localhost") host->clear();
            url_.host_ = std::move(host);
            if (has_override()) return kReturn;
            buffer_.clear();
            state_ = State::PathStart;
          }
        } else {
          buffer_.push_back(static_cast<char>(c));
        }
        return kContinue;

      case State::PathStart:
        if (special()) {
          state_ = State::Path;
          if (c != '/' && c != '\\') --p_;
        } else if (!has_override() && c == '?') {
          url_.query_ = std::string();
          state_ = State::Query;
        } else if (!has_override() && c == '#') {
          url_.fragment_ = std::string();
          state_ = State::Fragment;
        } else if (c != kEof) {
          state_ = State::Path;
          if (c != '/') --p_;
        } else if (has_override() && !url_.host_) {
          url_.path_.emplace_back();
        }
        return kContinue;

      case State::Path: {
        bool slash = c == '/' || (special() && c == '\\');
        if (c == kEof || slash || (!has_override() && (c == '?' || c == '#'))) {
          if (is_double_dot(buffer_)) {
            shorten_path();
            if (!slash) url_.path_.emplace_back();
          } else if (is_single_dot(buffer_) && !slash) {
            url_.path_.emplace_back();
          } else if (!is_single_dot(buffer_)) {
            if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_)) {
              buffer_[1] = ':';
            }
            url_.path_.push_back(std::move(buffer_));
          }
          buffer_.clear();
          begin_query_or_fragment(c);
        } else {
          char ch = static_cast<char>(c);
          percent_encode_append(buffer_, std::string_view(&ch, 1), EncodeSet::Path);
        }
        return kContinue;
      }

      case State::OpaquePath: {
        if (begin_query_or_fragment(c)) return kContinue;
        std::string& path = url_.path_[0];
        if (c == ' ') {
          // A space right before the query or fragment is kept visible, so that removing them
          // later cannot leave a trailing space that a new parse would drop.
          int next = at(p_ + 1);
          path += next == '?' || next == '#' ? "%20" : " ";
        } else if (c != kEof) {
          char ch = static_cast<char>(c);
          percent_encode_append(path, std::string_view(&ch, 1), EncodeSet::C0Control);
        }
        return kContinue;
      }

      case State::Query:
        if ((!has_override() && c == '#') || c == kEof) {
          percent_encode_append(*url_.query_, buffer_,
                                special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
          buffer_.clear();
          if (c == '#') {
            url_.fragment_ = std::string();
            state_ = State::Fragment;
          }
        } else {
          buffer_.push_back(static_cast<char>(c));
        }
        return kContinue;

      case State::Fragment:
        if (c != kEof) {
          char ch = static_cast<char>(c);
          percent_encode_append(*url_.fragment_, std::string_view(&ch, 1), EncodeSet::Fragment);
        }
        return kContinue;

      case State::None:
        break;
    }
    return kFailure;
  }

  std::string in_;
  const Url* base_;
  Url& url_;
  State override_;
  State state_ = State::SchemeStart;
  std::ptrdiff_t p_ = 0;
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
  Url url;
  if (!UrlParser::run(input, base, url, State::None)) return std::nullopt;
  return url;
}

bool Url::is_special() const {
  return is_special_scheme(scheme_);
}

std::string Url::href() const {
  std::string out = scheme_;
  out.push_back(':');
  if (host_) {
    out += "//";
    if (has_credentials()) {
      out += username_;
      if (!password_.empty()) {
        out.push_back(':');
        out += password_;
      }
      out.push_back('@');
    }
    out += *host_;
    if (port_) {
      out.push_back(':');
      out += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Keeps an empty first segment from reading as a host on the next parse.
    out += "/.";
  }
  out += pathname();
  if (query_) {
    out.push_back('?');
    out += *query_;
  }
  if (fragment_) {
    out.push_back('#');
    out += *fragment_;
  }
  return out;
}

std::string Url::host() const {
  if (!host_) return std::string();
  if (!port_) return *host_;
  return *host_ + ":" + std::to_string(*port_);
}

std::string Url::pathname() const {
  if (opaque_path_) return path_.empty() ? std::string() : path_[0];
  std::string out;
  for (const auto& segment : path_) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

std::string Url::search() const {
  return query_ && !query_->empty() ? "?" + *query_ : std::string();
}

std::string Url::hash() const {
  return fragment_ && !fragment_->empty() ? "#" + *fragment_ : std::string();
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    auto inner = parse(pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
      scheme_ == "ftp") {
    return scheme_ + "://" + host();
  }
  return "null";
}

bool Url::cannot_have_credentials_or_port() const {
  return !host_ || host_->empty() || scheme_ == "file";
}

bool Url::set_href(std::string_view value) {
  auto url = parse(value);
  if (!url) return false;
  *this = std::move(*url);
  return true;
}

void Url::set_protocol(std::string_view value) {
  UrlParser::run(std::string(value) + ":", nullptr, *this, State::SchemeStart);
}

void Url::set_username(std::string_view value) {
  if (cannot_have_credentials_or_port()) return;
  username_.clear();
  percent_encode_append(username_, url_detail::to_valid_utf8(value), EncodeSet::Userinfo);
}

void Url::set_password(std::string_view value) {
  if (cannot_have_credentials_or_port()) return;
  password_.clear();
  percent_encode_append(password_, url_detail::to_valid_utf8(value), EncodeSet::Userinfo);
}

void Url::set_host(std::string_view value) {
  if (opaque_path_) return;
  UrlParser::run(value, nullptr, *this, State::Host);
}

void Url::set_hostname(std::string_view value) {
  if (opaque_path_) return;
  UrlParser::run(value, nullptr, *this, State::Hostname);
}

void Url::set_port(std::string_view value) {
  if (cannot_have_credentials_or_port()) return;
  if (value.empty()) {
    port_.reset();
    return;
  }
  UrlParser::run(value, nullptr, *this, State::Port);
}

void Url::set_pathname(std::string_view value) {
  if (opaque_path_) return;
  path_.clear();
  UrlParser::run(value, nullptr, *this, State::PathStart);
}

namespace {

// The search and hash setters: "" removes the part, a leading "?" or "#" is skipped.
template <typename Parse>
void set_optional_part(std::optional<std::string>& part, std::string_view value, char lead,
                       Parse parse) {
  if (value.empty()) {
    part.reset();
    return;
  }
  if (value.front() == lead) value.remove_prefix(1);
  part = std::string();
  parse(value);
}

}  // namespace

void Url::set_search(std::string_view value) {
  set_optional_part(query_, value, '?', [this](std::string_view v) {
    UrlParser::run(v, nullptr, *this, State::Query);
  });
}

void Url::set_hash(std::string_view value) {
  set_optional_part(fragment_, value, '#', [this](std::string_view v) {
    UrlParser::run(v, nullptr, *this, State::Fragment);
  });
}

}  // namespace qm::util
