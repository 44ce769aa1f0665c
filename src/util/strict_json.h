#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace qm::util {

// Containers nest at most this deep in a state file; deeper files are refused whole.
inline constexpr std::size_t kMaxJsonDepth = 1024;

// One JSON value and nothing but white space after it, as the state files are read. Unlike the
// library's own parser it refuses an object that names a member twice (the library would keep
// the last), a byte order mark, and nesting beyond kMaxJsonDepth. False leaves `out` unspecified.
bool parse_strict_json(std::string_view text, nlohmann::json& out);
// The same, keeping each object's members in the order they stand in the text.
bool parse_strict_json(std::string_view text, nlohmann::ordered_json& out);

}  // namespace qm::util
