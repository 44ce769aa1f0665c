/*
 * Derives site keys from addresses and resolves the settings in force for a site, from its own
 * entry down to the browser's defaults. A private entry replaces the stored one whole, not field
 * by field.
 */
#include "browser/settings/site_lookup.h"

#include "browser/model/browser.h"
#include "util/text.h"
#include "util/url.h"

namespace qm::browser {

std::string site_host(std::string_view text) {
  const auto url = util::Url::parse(text);
  if (!url || !url->has_host()) return {};
  std::string host = util::ascii_lower(url->hostname());
  // The view points into host, so the result is copied out before host goes away.
  std::string_view key = host;
  while (key.starts_with("www.")) key.remove_prefix(4);
  return std::string(key);
}

Site site_settings(Browser& b, const std::string& site, bool private_window) {
  if (private_window) {
    auto own = b.private_sites.lock();
    if (auto it = own->find(site); it != own->end()) return it->second;
  }
  auto sites = b.sites.lock();
  auto it = sites->find(site);
  return it == sites->end() ? Site{} : it->second;
}

std::string site_level(Browser& b, const std::string& site, bool private_window) {
  std::string own = site_settings(b, site, private_window).shields;
  return own.empty() ? b.settings.lock()->shields : own;
}

bool site_fingerprinting(Browser& b, const std::string& site, bool private_window) {
  const Site own = site_settings(b, site, private_window);
  // The level is tested first: "off", even as the default, overrides a site's own fingerprinting
  // choice of true.
  if ((own.shields.empty() ? b.settings.lock()->shields : own.shields) == "off") return false;
  if (own.fingerprinting) return *own.fingerprinting;
  return b.settings.lock()->fingerprinting;
}

}  // namespace qm::browser
