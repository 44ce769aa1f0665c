/*
 * Turns the engine's output lines into state changes. The port comes in a LISTEN line and stays
 * with the caller until READY reports it. STOPPED is a normal end, or a failure when its text
 * contains "error"; other lines have no effect.
 */
#include "engine/process/output_lines.h"

#include <charconv>

namespace qm::engine {

namespace {

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  text = trim(text);
  // from_chars accepts no plus sign, so one is removed here: "+80" gives 80, "++80" nothing.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  std::uint16_t port = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // Refuses trailing text, as in "80x", and values above 65535.
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return port;
}

}  // namespace

LineEffect read_output_line(std::string_view line, std::optional<std::uint16_t>& port) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.size() >= 7 && line.starts_with("LISTEN") && line[6] == ' ') {
    // An unreadable port clears the earlier one, so a following READY is ignored.
    port = parse_port(line.substr(7));
    return {};
  }
  if (line == "READY") {
    if (!port) return {};
    return {LineEffect::Kind::ready, *port, {}};
  }
  if (line.starts_with("STOPPED")) {
    std::string_view rest = line.substr(7);
    if (rest.find("error") == std::string_view::npos) return {LineEffect::Kind::stopped, 0, {}};
    rest = trim(rest);
    while (rest.starts_with("error:")) rest = trim(rest.substr(6));
    return {LineEffect::Kind::failed, 0, std::string(rest)};
  }
  return {};
}

}  // namespace qm::engine
