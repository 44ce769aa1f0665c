#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace qm::util {

// A JSON value as text. Bytes that are not UTF-8 (a file name in Latin-1, a process's output)
// become U+FFFD instead of throwing, so outside text never ends the program.
std::string json_text(const nlohmann::json& value, int indent = -1);
std::string json_text(const nlohmann::ordered_json& value, int indent = -1);

// A file path as a JSON text that keeps every byte: a UTF-8 path as it is, any other as a
// "file://" URL with its bytes percent-escaped. An absolute path never starts with "file:", so
// path_from_json_text tells the two apart.
std::string path_json_text(std::string_view path);
std::string path_from_json_text(std::string_view text);

}  // namespace qm::util
