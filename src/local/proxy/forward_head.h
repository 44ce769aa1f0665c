#pragma once

#include <string>
#include <string_view>

namespace qm::local {

// A head as the proxy passes it on: the first line kept, empty lines and the "Connection",
// "Proxy-Connection" and "Keep-Alive" lines (in any case) dropped, every other line copied, then
// "Connection: close" and the blank line. One request, one answer, on each side.
std::string forward_request_head(std::string_view head);

// Whether an answer's status line is a 101 under HTTP/1.1 or 1.0, whose head passes unchanged.
bool is_switching_protocols(std::string_view head);

}  // namespace qm::local
