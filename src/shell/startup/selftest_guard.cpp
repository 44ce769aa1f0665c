/*
 * Counts the process ids in a list that differ from this process's own, comparing them as text.
 */
#include "shell/startup/selftest_guard.h"

#include <string>

namespace qm::shell {

namespace {
std::string_view trim(std::string_view s) {
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}
}  // namespace

int count_other_copies(std::string_view output, long own_pid) {
  const std::string own = std::to_string(own_pid);
  int others = 0;
  while (!output.empty()) {
    const std::size_t nl = output.find('\n');
    std::string_view line = output.substr(0, nl);
    // A last line without a line feed leaves nothing over, which ends the loop. For own id 12,
    // "12\n34\n\n" gives 1.
    output = nl == std::string_view::npos ? std::string_view() : output.substr(nl + 1);
    line = trim(line);
    if (!line.empty() && line != own) ++others;
  }
  return others;
}

}  // namespace qm::shell
