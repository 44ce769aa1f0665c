/*
 * Writes JSON values and file paths as text that is valid UTF-8 whatever bytes went in. For paths
 * the way back is lossless: path_from_json_text undoes the escaping of path_json_text and returns
 * text without the URL prefix unchanged.
 */
#include "util/json_text.h"

#include <nlohmann/json.hpp>

#include "util/utf8.h"

namespace qm::util {

namespace {
constexpr std::string_view kFileUrl = "file://";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

std::string json_text(const nlohmann::json& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_text(const nlohmann::ordered_json& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string path_json_text(std::string_view path) {
  if (utf8_valid(path) == path) return std::string(path);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(kFileUrl);
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += ch;
    } else {
      // High half first: byte 0xE9 gives "%E9". A '%' in the path is itself escaped, as "%25", so
      // decoding can't mistake it for an escape.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string path_from_json_text(std::string_view text) {
  if (!text.starts_with(kFileUrl)) return std::string(text);
  text.remove_prefix(kFileUrl.size());
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' without two hex digits after it is kept as it stands; the bound keeps both lookups
    // inside the text.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace qm::util
