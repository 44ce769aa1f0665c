/*
 * Applies a change to a site's entry in one of two stores: the saved sites, or the private
 * windows' entries, which are not saved. update_site picks the store and runs the change with that
 * store's lock held. Reloads come after the change, so that the pages load under the new settings.
 */
#include "browser/settings/set_site.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "browser/model/browser.h"
#include "browser/model/op_args.h"
#include "browser/settings/site_lookup.h"
#include "browser/storage/browser_files.h"

namespace qm::browser {

namespace {

using Json = nlohmann::json;

constexpr std::size_t kMaxSiteKey = 253;
constexpr std::array<std::string_view, 3> kSiteLevels = {"standard", "aggressive", "off"};
constexpr std::array<std::string_view, 2> kCookieChoices = {"all", "thirdparty"};
constexpr std::array<std::string_view, 5> kPermissions = {"camera", "display", "microphone",
                                                          "geolocation", "notifications"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

void apply(Site& site, const OpArgs& args) {
  if (auto level = args.optional_text("shields")) {
    // The empty text is not in kSiteLevels and is tested apart: stored as it is, it makes
    // site_level fall back to the default.
    if (level->empty() || listed(kSiteLevels, *level)) site.shields = *level;
  }
  if (auto fp = args.optional_flag("fingerprinting")) site.fingerprinting = *fp;
  // Null differs from an absent member: absent keeps the site's choice, null clears it.
  if (const Json* fp = args.member("fingerprinting"); fp && fp->is_null())
    site.fingerprinting.reset();
  if (auto cookies = args.optional_text("cookies")) {
    if (listed(kCookieChoices, *cookies)) site.cookies = *cookies;
  }
  if (auto blocked = args.optional_flag("scripts_blocked")) site.scripts_blocked = *blocked;
  // An absent flag compares unequal to false, so neither a missing member nor true changes the
  // entry.
  if (args.optional_flag("http_ok") == false) site.http_ok = false;
  const auto perm = args.optional_text("perm");
  if (perm && listed(kPermissions, *perm)) {
    const auto value = args.optional_text("value");
    if (!value || value->empty()) {
      site.perms.erase(*perm);
    } else if (*value == "allow" || *value == "deny") {
      site.perms[*perm] = *value;
    }
  }
}

std::vector<std::string> tabs_of_site(Browser& b, const std::string& key, bool private_only) {
  std::vector<std::string> labels;
  auto windows = b.windows.lock();
  for (const auto& [label, window] : *windows) {
    if (private_only && !window.is_private) continue;
    for (const Tab& tab : window.tabs) {
      if (site_host(tab.url) == key) labels.push_back(tab.id);
    }
  }
  return labels;
}

}  // namespace

void update_site(Browser& b, const std::string& site, bool private_window,
                 const std::function<void(Site&)>& change) {
  if (!private_window) {
    // The temporary lock is held while the change runs and is released before save_sites.
    change((*b.sites.lock())[site]);
    save_sites(b);
    return;
  }
  // Copied under the sites lock alone, so that the two locks never nest.
  std::optional<Site> stored;
  {
    auto sites = b.sites.lock();
    if (auto it = sites->find(site); it != sites->end()) stored = it->second;
  }
  auto own = b.private_sites.lock();
  auto [it, made] = own->try_emplace(site);
  // The stored entry is copied just once, when the private one is made. Later changes to the
  // stored entry do not reach it, and its own earlier changes are not overwritten.
  if (made && stored) it->second = *stored;
  change(it->second);
}

void set_site(Browser& b, const Json& value, bool private_window) {
  const OpArgs args(value);
  const auto site = args.optional_text("site");
  if (!site || site->empty() || site->size() > kMaxSiteKey) return;
  update_site(b, *site, private_window, [&args](Site& entry) { apply(entry, args); });
  if (args.optional_flag("reload") == false) return;
  // The labels are gathered beforehand, so the windows lock is free while tabs reload.
  for (const std::string& label : tabs_of_site(b, *site, private_window))
    b.env.host.reload_tab(b, label);
}

void set_default_shields(Browser& b, const std::string& level) {
  if (listed(kSiteLevels, level)) b.settings.lock()->shields = level;
}

}  // namespace qm::browser
