#pragma once

#include <string>
#include <string_view>

#include "browser/model/site.h"

namespace qm::browser {

struct Browser;

// The site key of a URL: its host in ASCII lower case with every leading "www." removed
// ("www.www.example.com" gives "example.com"); empty when the text does not parse as a URL or
// the URL has no host.
std::string site_host(std::string_view url);

// Each takes one lock at a time (sites or private sites, then settings), never two. With
// `private_window` the lookup sees the private windows' own entry of the site when there is
// one, else the stored one.

// The site's own shields level when set, else the browser's default level.
std::string site_level(Browser& browser, const std::string& site, bool private_window);
// A copy of the site's settings, or the default Site (nothing is stored).
Site site_settings(Browser& browser, const std::string& site, bool private_window);
// Whether fingerprinting protection applies: never while the site's level is "off"; else the
// site's own choice when set, else the browser's default.
bool site_fingerprinting(Browser& browser, const std::string& site, bool private_window);

}  // namespace qm::browser
