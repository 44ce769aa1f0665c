#pragma once

// The basic URL parser of the URL standard, with the standard's state names; used by url.cpp
// only, for parsing and for the setters.

#include <string_view>

namespace qm::util {

class Url;

namespace url_detail {

enum class ParserState {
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

}  // namespace url_detail

class UrlParser {
 public:
  // Parses `input` into `url`. With `override` set it changes `url` in place for one setter, and
  // may stop half-way exactly where the browser stops. Answers false on failure.
  static bool run(std::string_view input, const Url* base, Url& url,
                  url_detail::ParserState override);

 private:
  class Machine;
};

}  // namespace qm::util
