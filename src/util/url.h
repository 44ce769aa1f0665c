#pragma once

// URLs parsed and serialized as web browsers do (the WHATWG URL standard): special and other
// schemes, opaque paths, IDNA hosts, IPv4 and IPv6 hosts, resolution against a base URL, and the
// component setters of the browser URL object. Every URL decision of the program is made on this
// parser so that it agrees with the web view.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::util {

class Url {
 public:
  // Parses `input`, resolved against `base` when one is given; none when it is not a valid URL.
  static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

  // The serialized URL.
  std::string href() const;
  std::string protocol() const { return scheme_ + ":"; }
  const std::string& scheme() const { return scheme_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  // Serialized host with ":" and the port when a port is set; "" without a host.
  std::string host() const;
  std::string hostname() const { return host_.value_or(std::string()); }
  bool has_host() const { return host_.has_value(); }
  // The port when it is not the scheme's default one; "" otherwise.
  std::string port() const { return port_ ? std::to_string(*port_) : std::string(); }
  std::optional<std::uint16_t> port_number() const { return port_; }
  std::string pathname() const { return path_; }
  // "?" with the query, "" when the query is absent or empty; likewise "#" for the fragment.
  std::string search() const;
  std::string hash() const;
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  // The serialized origin: scheme://host[:port] for http(s), ws(s) and ftp, the inner URL's
  // origin for blob URLs, and "null" for every other URL.
  std::string origin() const;
  bool has_opaque_path() const { return opaque_path_; }
  bool is_special() const;
  bool has_credentials() const { return !username_.empty() || !password_.empty(); }

  // Setters of the browser URL object: an invalid value leaves the URL unchanged, or changed only
  // as far as the browser changes it. set_href answers false (and changes nothing) when the value
  // is not a valid URL.
  bool set_href(std::string_view value);
  void set_protocol(std::string_view value);
  void set_username(std::string_view value);
  void set_password(std::string_view value);
  void set_host(std::string_view value);
  void set_hostname(std::string_view value);
  void set_port(std::string_view value);
  void set_pathname(std::string_view value);
  void set_search(std::string_view value);
  void set_hash(std::string_view value);

  friend bool operator==(const Url& a, const Url& b) { return a.href() == b.href(); }

 private:
  friend class UrlParser;
  // Special schemes, classified once when the scheme is set.
  enum class SchemeKind : unsigned char { not_special, http, https, ws, wss, ftp, file };
  static SchemeKind classify_scheme(std::string_view scheme);

  Url() = default;
  void set_scheme(std::string_view scheme);
  // Credentials and a port need a non-empty host and a scheme other than "file".
  bool cannot_have_credentials_or_port() const;

  std::string scheme_;
  SchemeKind scheme_kind_ = SchemeKind::not_special;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;  // serialized: domain, IPv4, "[IPv6]", opaque or empty
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  // Serialized: "/" before each segment of the path list, or the whole opaque path.
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

}  // namespace qm::util
