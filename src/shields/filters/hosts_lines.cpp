/*
 * Reads one hosts-file line by hand, building no strings until the address is known to be one of
 * four. hosts_line_names cuts off the address, then walks the remaining words, lower-casing each
 * and passing it through the two name checks. A word that fails is dropped alone, so the other
 * names on its line still count.
 */
#include "shields/filters/hosts_lines.h"

#include <array>

#include "util/text.h"

namespace qm::shields::filters {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// Names every hosts file gives the machine itself: blocking them would block local pages.
bool is_own_name(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kNames{
      "localhost",     "localhost.localdomain", "local",  "broadcasthost",
      "ip6-localhost", "ip6-loopback",          "0.0.0.0"};
  for (std::string_view own : kNames) {
    if (name == own) return true;
  }
  return false;
}

}  // namespace

// Upper case fails here, so a name has to be lowered before it is passed in.
bool is_plain_host_name(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.back() == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::vector<std::string>> hosts_line_names(std::string_view line) {
  static constexpr std::array<std::string_view, 4> kAddresses{"0.0.0.0", "127.0.0.1", "::", "::1"};
  // Every address starts so: filter lines end here without a scan.
  if (line.empty() || (line[0] != '0' && line[0] != '1' && line[0] != ':')) return std::nullopt;
  std::size_t end = 0;
  while (end < line.size() && !is_blank(line[end])) ++end;
  const std::string_view address = line.substr(0, end);
  bool known = false;
  for (std::string_view a : kAddresses) known = known || address == a;
  // An address with nothing after it is no hosts line, whereas one followed by blanks alone gives
  // an empty list.
  if (!known || end == line.size()) return std::nullopt;

  std::vector<std::string> names;
  std::string_view rest = line.substr(end);
  while (!rest.empty()) {
    while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
    // Only a "#" that opens a word counts: "a.com#x" stays one word and fails the plain-name
    // check.
    if (rest.empty() || rest.front() == '#') break;  // the rest is a comment
    std::size_t n = 0;
    while (n < rest.size() && !is_blank(rest[n])) ++n;
    std::string name = util::ascii_lower(rest.substr(0, n));
    rest.remove_prefix(n);
    if (!is_own_name(name) && is_plain_host_name(name)) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace qm::shields::filters
