/*
 * Builds the script that gives a page its desktop bridge. bridge_script views the embedded bytes
 * as text and passes them to fill_bridge_template, which escapes the four values first and then
 * copies the template, swapping each placeholder for its value. Neither function keeps state
 * between calls.
 */
#include "shell/windows/bridge_script.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "build_settings.h"
#include "util/utf8.h"

namespace qm::config::embedded {
extern const std::uint8_t kBridgeJs[];
extern const std::size_t kBridgeJsSize;
}  // namespace qm::config::embedded

namespace qm::shell {

namespace {

// The value as the inside of a script string literal, whichever of the three quotes the template
// puts around it; bytes that are not UTF-8 become U+FFFD.
std::string literal_body(std::string_view value) {
  const std::string text = util::utf8_valid(value);
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = util::utf8_next(text, pos);
    // A backslash before any of these yields the character itself in all three kinds of literal;
    // "$" is here because "${" would start a substitution between backticks.
    if (c == '\\' || c == '\'' || c == '"' || c == '`' || c == '$') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f || c == 0x2028 || c == 0x2029) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out.append(text, start, pos - start);
    }
  }
  return out;
}

}  // namespace

std::string fill_bridge_template(std::string_view text, std::string_view version,
                                 std::string_view window_name) {
  const std::array<std::pair<std::string_view, std::string>, 4> fills = {{
      {"__VERSION__", literal_body(version)},
      {"__PLATFORM__", literal_body("linux")},
      {"__WINDOW__", literal_body(window_name)},
      {"__SERVICE_HOST__", literal_body(build::kServiceHost)},
  }};
  // One pass over the template: a value is never searched for placeholders itself.
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = text.find("__", pos);
    if (at == std::string_view::npos) break;
    bool filled = false;
    for (const auto& [token, value] : fills) {
      if (text.substr(at, token.size()) == token) {
        out.append(text, pos, at - pos);
        out += value;
        pos = at + token.size();
        filled = true;
        break;
      }
    }
    if (!filled) {
      // Moves on by one character, not two, so that in "___WINDOW__" the failed match at 0 is
      // followed by the right one at 1.
      out.append(text, pos, at + 1 - pos);
      pos = at + 1;
    }
  }
  out.append(text.substr(pos));
  return out;
}

std::string bridge_script(std::string_view version, std::string_view window_name) {
  const std::string_view text(reinterpret_cast<const char*>(config::embedded::kBridgeJs),
                              config::embedded::kBridgeJsSize);
  return fill_bridge_template(text, version, window_name);
}

}  // namespace qm::shell
