#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::local {

// One request as the host read it. Each connection carries exactly one.
struct LocalRequest {
  std::string method;                        // the request line up to its first blank
  std::string path;                          // the target up to its first "?", not decoded
  std::map<std::string, std::string> query;  // form-decoded; a later name replaces an earlier one
  std::vector<std::pair<std::string, std::string>> headers;  // trimmed, in the order received
  std::string head;                                          // the bytes through the blank line
  std::string rest;  // what arrived after the head in the same reads: the start of the body
};

// The head (through its blank line, as UTF-8 with invalid sequences replaced) and the bytes read
// past it. The request line's text up to the first blank is the method, the rest up to the next
// blank the target ("/" when the line holds no blank); the version is not looked at. Lines with a
// ":" are headers; others are skipped.
LocalRequest parse_request_head(std::string head, std::string rest);

// The value of the first header whose name equals `name` in any ASCII case.
std::optional<std::string> header_value(const LocalRequest& request, std::string_view name);

}  // namespace qm::local
