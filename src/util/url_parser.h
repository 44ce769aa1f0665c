#pragma once

// The basic URL parser of the URL standard, with the standard's state names; used by url.cpp
// for parsing and for the setters, and by the check that its one pass agrees with it.

#include <cstddef>
#include <optional>
#include <string_view>

namespace qm::util {

class Url;

namespace url_detail {

enum class ParserState {
  none,
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  hostname,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

}  // namespace url_detail

class UrlParser {
 public:
  // Parses `input` into `url`. With `override` set it changes `url` in place for one setter, and
  // may stop half-way exactly where the browser stops. Answers false on failure.
  static bool run(std::string_view input, const Url* base, Url& url,
                  url_detail::ParserState override);
  // The common case without the state machine: an input of "http://", "https://", "ws://" or
  // "wss://" (in any case) and the rest, which reads the same with a base or without, with no
  // backslash and nothing to drop, read into a fresh `url` in one pass: its parts copied or
  // percent-encoded, a host other than a plain domain given to the host parser, dot segments
  // resolved. False, with `url` untouched, for any other input, which then goes to run().
  static bool run_plain(std::string_view input, Url& url);

  // The same for an input resolved against `base`, an http(s) or ws(s) URL: a path, query or
  // fragment, or an authority after "//"; false, with `url` untouched, for any other.
  static bool run_plain_relative(std::string_view input, const Url& base, Url& url);
  // Url::parse without the one pass, for the check that both read every input alike.
  static std::optional<Url> parse_full(std::string_view input, const Url* base);

 private:
  class Machine;
  struct PlainRest;
  // The one pass from the authority on, `scheme` (lower case) read before it.
  static bool run_plain_authority(std::string_view input, std::size_t authority_begin,
                                  std::string_view scheme, Url& url);
};

}  // namespace qm::util
