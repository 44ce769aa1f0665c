/*
 * Cuts a serialised page URL into scheme, host, port, path and a credentials flag, and tells from
 * those parts whether the page belongs to the app origin or the print protocol. The page tests
 * compare for plain equality, so they rely on the split having lower-cased scheme and host and
 * dropped a default port. Nothing is percent-decoded on the way.
 */
#include "config/page_url.h"

#include "build_settings.h"

namespace qm::config {
namespace {

constexpr std::string_view kPrintScheme = "qmprint";

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool valid_scheme(std::string_view s) {
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::string_view default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  return {};
}

}  // namespace

std::optional<PageUrl> split_page_url(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || !valid_scheme(url.substr(0, colon))) return std::nullopt;
  PageUrl out;
  out.scheme = ascii_lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const auto end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    out.path = end == std::string_view::npos ? "" : std::string(rest.substr(end));
    // The last '@' ends the credentials, so "u@v@h" leaves host "h". An empty user part sets the
    // flag too.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
      out.has_credentials = true;
      authority.remove_prefix(at + 1);
    }
    std::string_view host = authority, port;
    // A bracketed IPv6 host has colons of its own, so the port is looked for only after the ']':
    // "[::1]:8080" gives host "[::1]" and port "8080".
    if (!authority.empty() && authority[0] == '[') {
      const auto close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      host = authority.substr(0, close + 1);
      std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') return std::nullopt;
        port = after.substr(1);
      }
    } else if (const auto c = authority.rfind(':'); c != std::string_view::npos) {
      host = authority.substr(0, c);
      port = authority.substr(c + 1);
    }
    for (char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    out.host = ascii_lower(host);
    // Compared as text: for https "443" is dropped, while "8443" stays. A scheme without a default
    // keeps whatever port is written.
    if (port != default_port(out.scheme)) out.port = std::string(port);
    if (out.path.empty() && !default_port(out.scheme).empty()) out.path.push_back('/');
  } else {
    out.path = std::string(rest);
  }
  return out;
}

std::string app_origin() {
  return std::string(qm::build::kAppScheme) + "://" + qm::build::kAppHost;
}

std::string service_origin() {
  return std::string("https://") + qm::build::kServiceHost;
}

bool is_app_page(const PageUrl& url) {
  return url.scheme == qm::build::kAppScheme && url.host == qm::build::kAppHost &&
         url.port.empty() && !url.has_credentials;
}

bool is_local_page(const PageUrl& url) {
  if (is_app_page(url)) return true;
  return url.scheme == kPrintScheme && url.host == "localhost" && url.port.empty() &&
         !url.has_credentials;
}

}  // namespace qm::config
