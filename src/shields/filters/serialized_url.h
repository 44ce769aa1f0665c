#pragma once

// Most URLs a web view reports are already in the form the URL parser writes; recognising that
// form saves a check the parse and its copies. Anything unusual goes to the parser.

#include <cstddef>
#include <optional>
#include <string_view>

namespace qm::shields::filters {

struct HostSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The host's place when `url` is an http(s) or ws(s) URL that the parser would give back
// byte for byte: a lower-case host of letters, digits, "-" and "." that is no IP address and
// holds no A-label, no credentials or port, a path, and no byte the parser encodes or resolves.
// None when the URL needs the parser (which may still accept it).
std::optional<HostSpan> serialized_network_url(std::string_view url);

}  // namespace qm::shields::filters
