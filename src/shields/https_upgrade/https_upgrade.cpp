/*
 * Turns an http URL into its https copy, or returns none when it should stay as it is. Local
 * names, IP addresses, hosts without a dot and the sites listed as http are turned away before the
 * URL is copied.
 */
#include "shields/https_upgrade/https_upgrade.h"

namespace qm::shields {

namespace {

// Serialized hosts: IPv6 in brackets, IPv4 as four dotted decimals (the parser turns every
// other IPv4 form into that one).
bool is_ip_address(std::string_view host) {
  if (host.starts_with('[')) return true;
  int dots = 0;
  bool digit_run = false;
  for (char c : host) {
    if (c == '.') {
      if (!digit_run) return false;
      ++dots;
      digit_run = false;
    } else if (c >= '0' && c <= '9') {
      digit_run = true;
    } else {
      return false;
    }
  }
  return dots == 3 && digit_run;
}

bool is_local_name(std::string_view host) {
  return host == "localhost" || host.ends_with(".local") || host.ends_with(".localhost") ||
         host.ends_with(".test");
}

}  // namespace

std::string_view site_key(std::string_view host) {
  while (host.starts_with("www.")) host.remove_prefix(4);
  return host;
}

std::optional<util::Url> https_upgrade_url(
    const util::Url& url, const std::set<std::string, std::less<>>& http_ok_sites) {
  if (url.scheme() != "http" || !url.has_host()) return std::nullopt;
  const std::string host = url.hostname();
  if (host.empty() || is_local_name(host) || is_ip_address(host)) return std::nullopt;
  if (host.find('.') == std::string::npos) return std::nullopt;
  if (http_ok_sites.contains(site_key(host))) return std::nullopt;
  util::Url upgraded = url;
  upgraded.set_protocol("https");
  if (upgraded.scheme() != "https") return std::nullopt;
  // Port 80 would send https to the plain http port; others, such as 8080, stay.
  if (upgraded.port_number() == 80) upgraded.set_port("");
  return upgraded;
}

}  // namespace qm::shields
