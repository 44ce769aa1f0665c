#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "local/transport/connection.h"

namespace qm::local {

using ExtraHeaders = std::vector<std::pair<std::string, std::string>>;

// The status line's reason: the table's codes, "OK" for any other.
std::string_view reason_phrase(int status);

// The answer's head (status line, Content-Type, Content-Length, Cache-Control: no-store,
// X-Content-Type-Options: nosniff, Connection: close, then `extra` in order) and body.
std::string response_bytes(int status, std::string_view content_type, const ExtraHeaders& extra,
                           std::string_view body);

// Writes the answer, then stops sending; none, or the first write error's text.
std::optional<std::string> write_response(Connection& connection, int status,
                                          std::string_view content_type, const ExtraHeaders& extra,
                                          std::string_view body);
// Compact JSON as "application/json".
std::optional<std::string> write_json(Connection& connection, int status,
                                      const nlohmann::json& value);
// {"error": code}.
std::optional<std::string> write_json_error(Connection& connection, int status,
                                            std::string_view code);

}  // namespace qm::local
