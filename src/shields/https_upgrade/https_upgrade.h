#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "util/url.h"

namespace qm::shields {

// The host without every leading "www.": what per-site records are keyed by.
std::string_view site_key(std::string_view host);

// The https form of an http URL (port 80 dropped, every other part kept), or none when the
// scheme is not exactly "http", there is no host, the host is local ("localhost", "*.local",
// "*.localhost", "*.test"), an IP address or a single label, or the host's site key is among
// `http_ok_sites`, the sites that only work over http. Keyed by site, so that "www." hosts of
// such a site stay on http too.
std::optional<util::Url> https_upgrade_url(const util::Url& url,
                                           const std::set<std::string, std::less<>>& http_ok_sites);

}  // namespace qm::shields
