/*
 * Holds a URL as serialized parts and joins them back into text, while the parsing runs in
 * UrlParser, which writes straight into the Url it is given. Url::parse tries two shortcuts before
 * the general parser and empties the answer when that one refuses. Apart from those for the
 * credentials and the whole href, the setters run the same parser on the live object, started at
 * the state for their part and without a base. Guards on host, scheme and opaque path come before
 * any change. The scheme and its kind are set together, because origin and the guards branch on
 * the kind.
 */
#include "util/url.h"

#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

#include "util/url_parser.h"
#include "util/url_percent.h"

namespace qm::util {

using url_detail::EncodeSet;
using url_detail::percent_encode_append;
using State = url_detail::ParserState;

namespace {

void append_port(std::string& out, std::uint16_t port) {
  // Five digits hold the largest port, 65535; to_chars writes no terminator, so the end pointer
  // gives the length.
  char digits[5];
  auto end = std::to_chars(digits, digits + sizeof digits, port).ptr;
  out.append(digits, end);
}

}  // namespace

Url::SchemeKind Url::classify_scheme(std::string_view scheme) {
  // The length picks the candidates, so at most two comparisons are made. The match is exact and
  // expects a scheme already in lower case.
  switch (scheme.size()) {
    case 2:
      return scheme == "ws" ? SchemeKind::ws : SchemeKind::not_special;
    case 3:
      if (scheme == "wss") return SchemeKind::wss;
      return scheme == "ftp" ? SchemeKind::ftp : SchemeKind::not_special;
    case 4:
      if (scheme == "http") return SchemeKind::http;
      return scheme == "file" ? SchemeKind::file : SchemeKind::not_special;
    case 5:
      return scheme == "https" ? SchemeKind::https : SchemeKind::not_special;
    default:
      return SchemeKind::not_special;
  }
}

void Url::set_scheme(std::string_view scheme) {
  scheme_.assign(scheme);
  scheme_kind_ = classify_scheme(scheme);
}

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
  // Parsed in place in the answer: one return of one object, so nothing is moved.
  std::optional<Url> url = Url();
  // An input that starts with a network scheme and "//" reads the same against any base.
  if (UrlParser::run_plain(input, *url)) return url;
  if (base != nullptr && UrlParser::run_plain_relative(input, *base, *url)) return url;
  if (!UrlParser::run(input, base, *url, State::none)) url.reset();
  return url;
}

// Goes past both shortcuts of Url::parse and runs the general parser alone, with the same kind of
// answer.
std::optional<Url> UrlParser::parse_full(std::string_view input, const Url* base) {
  std::optional<Url> url = Url();
  if (!run(input, base, *url, State::none)) url.reset();
  return url;
}

bool Url::is_special() const {
  return scheme_kind_ != SchemeKind::not_special;
}

std::string Url::href() const {
  char port_digits[5];
  const std::size_t port_size =
      port_ ? static_cast<std::size_t>(
                  std::to_chars(port_digits, port_digits + sizeof port_digits, *port_).ptr -
                  port_digits)
            : 0;
  const bool credentials = host_ && has_credentials();
  // Keeps an empty first segment from reading as a host on the next parse.
  const bool dot_before_path =
      !host_ && !opaque_path_ && path_.size() > 1 && path_[0] == '/' && path_[1] == '/';
  // This sum must mirror the writes below part for part, since they go through a raw pointer with
  // no bounds check. A part added in one place has to be added in the other.
  std::size_t size = scheme_.size() + 1 + path_.size();
  if (host_) size += 2 + host_->size() + (port_ ? 1 + port_size : 0);
  // The last 1 is the "@"; the ":" is counted and written only when there is a password.
  if (credentials) size += username_.size() + (password_.empty() ? 0 : 1 + password_.size()) + 1;
  if (dot_before_path) size += 2;
  if (query_) size += 1 + query_->size();
  if (fragment_) size += 1 + fragment_->size();
  // Written in place at its final size: one allocation and a copy of each part.
  std::string out(size, '\0');
  char* at = out.data();
  const auto put = [&at](std::string_view part) {
    std::memcpy(at, part.data(), part.size());
    at += part.size();
  };
  put(scheme_);
  *at++ = ':';
  if (host_) {
    put("//");
    if (credentials) {
      put(username_);
      if (!password_.empty()) {
        *at++ = ':';
        put(password_);
      }
      *at++ = '@';
    }
    put(*host_);
    if (port_) {
      *at++ = ':';
      put(std::string_view(port_digits, port_size));
    }
  } else if (dot_before_path) {
    put("/.");
  }
  put(path_);
  // Tests presence, not content: a query that is present but empty still writes its "?", whereas
  // search() returns "" for it. The fragment and hash() differ in the same way.
  if (query_) {
    *at++ = '?';
    put(*query_);
  }
  if (fragment_) {
    *at++ = '#';
    put(*fragment_);
  }
  return out;
}

std::string Url::host() const {
  if (!host_) return std::string();
  std::string out;
  // The 6 is room for ":" and five port digits.
  out.reserve(host_->size() + 6);
  out += *host_;
  if (port_) {
    out.push_back(':');
    append_port(out, *port_);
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
  switch (scheme_kind_) {
    case SchemeKind::http:
    case SchemeKind::https:
    case SchemeKind::ws:
    case SchemeKind::wss:
    case SchemeKind::ftp: {
      std::string out;
      out.reserve(scheme_.size() + 3 + (host_ ? host_->size() : 0) + 6);
      out += scheme_;
      out += "://";
      if (host_) out += *host_;
      if (port_) {
        out.push_back(':');
        append_port(out, *port_);
      }
      return out;
    }
    case SchemeKind::file:
      return "null";
    case SchemeKind::not_special:
      break;
  }
  if (scheme_ == "blob") {
    auto inner = parse(pathname());
    if (inner &&
        (inner->scheme_kind_ == SchemeKind::http || inner->scheme_kind_ == SchemeKind::https)) {
      return inner->origin();
    }
  }
  return "null";
}

bool Url::cannot_have_credentials_or_port() const {
  return !host_ || host_->empty() || scheme_kind_ == SchemeKind::file;
}

bool Url::set_href(std::string_view value) {
  auto url = parse(value);
  if (!url) return false;
  *this = std::move(*url);
  return true;
}

void Url::set_protocol(std::string_view value) {
  // The added ":" lets a bare "https" read as a complete scheme. The parser's answer is dropped,
  // as in the other setters that run it.
  UrlParser::run(std::string(value) + ":", nullptr, *this, State::scheme_start);
}

void Url::set_username(std::string_view value) {
  if (cannot_have_credentials_or_port()) return;
  // Cleared first because the encoder appends; an empty value therefore removes the user name.
  username_.clear();
  percent_encode_append(username_, url_detail::to_valid_utf8(value), EncodeSet::userinfo);
}

void Url::set_password(std::string_view value) {
  if (cannot_have_credentials_or_port()) return;
  password_.clear();
  percent_encode_append(password_, url_detail::to_valid_utf8(value), EncodeSet::userinfo);
}

void Url::set_host(std::string_view value) {
  // An opaque path, as in "mailto:x", stands directly after the scheme and leaves no place for a
  // host.
  if (opaque_path_) return;
  UrlParser::run(value, nullptr, *this, State::host);
}

void Url::set_hostname(std::string_view value) {
  if (opaque_path_) return;
  UrlParser::run(value, nullptr, *this, State::hostname);
}

void Url::set_port(std::string_view value) {
  if (cannot_have_credentials_or_port()) return;
  // Empty means "no port", which href() then leaves out; any other text goes to the parser.
  if (value.empty()) {
    port_.reset();
    return;
  }
  UrlParser::run(value, nullptr, *this, State::port);
}

void Url::set_pathname(std::string_view value) {
  if (opaque_path_) return;
  // Emptied before the parser runs, so that no segment of the old path remains in front of the new
  // ones.
  path_.clear();
  UrlParser::run(value, nullptr, *this, State::path_start);
}

namespace {

// The search and hash setters: "" removes the part, a leading "?" or "#" is skipped.
template <typename Parse>
void set_optional_part(std::optional<std::string>& part, std::string_view value, char lead,
                       Parse parse) {
  // "" and a lone "?" differ: the first makes the query absent, the second leaves it present but
  // empty, so href() keeps the "?".
  if (value.empty()) {
    part.reset();
    return;
  }
  if (value.front() == lead) value.remove_prefix(1);
  // The part is made present and empty before parsing, so it exists even when nothing follows the
  // lead character.
  part = std::string();
  parse(value);
}

}  // namespace

void Url::set_search(std::string_view value) {
  set_optional_part(query_, value, '?', [this](std::string_view v) {
    UrlParser::run(v, nullptr, *this, State::query);
  });
}

void Url::set_hash(std::string_view value) {
  set_optional_part(fragment_, value, '#', [this](std::string_view v) {
    UrlParser::run(v, nullptr, *this, State::fragment);
  });
}

}  // namespace qm::util
