#include "browser/settings/site_lookup.h"

#include "browser/model/browser.h"
#include "util/text.h"
#include "util/url.h"

namespace qm::browser {

std::string site_host(std::string_view text) {
  const auto url = util::Url::parse(text);
  if (!url || !url->has_host()) return {};
  std::string host = util::ascii_lower(url->hostname());
  std::string_view key = host;
  while (key.starts_with("www.")) key.remove_prefix(4);
  return std::string(key);
}

std::string site_level(Browser& b, const std::string& site) {
  {
    auto sites = b.sites.lock();
    auto it = sites->find(site);
    if (it != sites->end() && !it->second.shields.empty()) return it->second.shields;
  }
  return b.settings.lock()->shields;
}

Site site_settings(Browser& b, const std::string& site) {
  auto sites = b.sites.lock();
  auto it = sites->find(site);
  return it == sites->end() ? Site{} : it->second;
}

bool site_fingerprinting(Browser& b, const std::string& site) {
  if (site_level(b, site) == "off") return false;
  if (auto own = site_settings(b, site).fingerprinting) return *own;
  return b.settings.lock()->fingerprinting;
}

}  // namespace qm::browser
