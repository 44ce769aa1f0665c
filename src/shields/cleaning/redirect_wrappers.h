#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace qm::shields {

// A well-known redirect page: a URL on `host` (or a subdomain of it) whose path begins with
// `path_prefix` sends the visitor on to the URL in the query parameter `param`, or, without a
// parameter, to the whole query.
struct RedirectWrapper {
  std::string_view host;
  std::string_view path_prefix;
  std::optional<std::string_view> param;
};

// Tried in this order; the first row that gives an http(s) destination unwraps.
inline constexpr std::array<RedirectWrapper, 15> kRedirectWrappers = {{
    {"google.com", "/url", "q"},                     // search result redirect
    {"google.com", "/url", "url"},                   // the same, older form
    {"l.facebook.com", "/l.php", "u"},               // outbound-link shim
    {"lm.facebook.com", "/l.php", "u"},              // its mobile form
    {"l.instagram.com", "/", "u"},                   // photo network's link shim
    {"out.reddit.com", "/", "url"},                  // discussion site's outbound links
    {"youtube.com", "/redirect", "q"},               // video descriptions and comments
    {"slack-redir.net", "/link", "url"},             // team chat's redirector
    {"steamcommunity.com", "/linkfilter/", "url"},   // game store community
    {"t.umblr.com", "/redirect", "z"},               // blogging platform
    {"exit.sc", "/", "url"},                         // exit-link service
    {"href.li", "/", std::nullopt},                  // referrer hider: the query is the URL
    {"linkedin.com", "/redir/redirect", "url"},      // professional network
    {"click.linksynergy.com", "/deeplink", "murl"},  // affiliate deep links
    {"disq.us", "/url", "url"},                      // comment hosting
}};

// The host is the row's host or a subdomain of it ("x.google.com", not "notgoogle.com").
bool host_matches(std::string_view host, std::string_view row_host);

}  // namespace qm::shields
