#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::local {

// A request path as the refused-path test reads it: percent-decoded, runs of "/" collapsed and
// dot segments resolved. None for a path that holds a backslash or a NUL, or climbs above its
// root. (The engine still gets the raw path.)
std::optional<std::string> normalized_path(std::string_view raw);

// Whether a proxied path must never reach the engine: its conversion, administration and
// metrics endpoints, tested case-sensitively on the normalized path. A path that cannot be
// normalized, or that leaves "/docs/", is refused too, and so is any raw path the engine might
// read otherwise: with a dot segment, an escaped "/", ".", "\\", NUL or "%", or bytes that are
// not UTF-8 once decoded.
bool is_refused_engine_path(std::string_view raw);

}  // namespace qm::local
