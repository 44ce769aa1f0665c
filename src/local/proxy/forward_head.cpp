/*
 * Rebuilds a message head line by line with connection reuse turned off; the proxy runs engine
 * answers through it as well as requests.
 */
#include "local/proxy/forward_head.h"

#include "util/text.h"

namespace qm::local {

std::string forward_request_head(std::string_view head) {
  std::string out;
  bool first = true;
  while (!head.empty()) {
    const std::size_t end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    head = end == std::string_view::npos ? std::string_view() : head.substr(end + 2);
    if (first) {
      first = false;
      out.append(line).append("\r\n");
      continue;
    }
    if (line.empty()) continue;
    // Without a colon the whole line counts as the name. Blanks before the colon are cut below, so
    // "Keep-Alive : timeout=5" is still matched and dropped.
    std::string_view name = line.substr(0, line.find(':'));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    const std::string lower = util::ascii_lower(name);
    if (lower == "connection" || lower == "proxy-connection" || lower == "keep-alive") continue;
    out.append(line).append("\r\n");
  }
  out += "Connection: close\r\n\r\n";
  return out;
}

bool is_switching_protocols(std::string_view head) {
  return head.starts_with("HTTP/1.1 101") || head.starts_with("HTTP/1.0 101");
}

}  // namespace qm::local
