#include "browser/settings/set_site.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "browser/files/browser_files.h"
#include "browser/settings/site_lookup.h"
#include "browser/state/browser.h"

namespace qm::browser {

namespace {

using Json = nlohmann::json;

constexpr std::size_t kMaxSiteKey = 253;
constexpr std::array<std::string_view, 3> kLevels = {"standard", "aggressive", "off"};
constexpr std::array<std::string_view, 2> kCookieChoices = {"all", "thirdparty"};
constexpr std::array<std::string_view, 5> kPermissions = {"camera", "display", "microphone",
                                                          "geolocation", "notifications"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

const Json* member(const Json& args, const char* name) {
  auto it = args.find(name);
  return it == args.end() ? nullptr : &*it;
}

const std::string* text_member(const Json& args, const char* name) {
  const Json* v = member(args, name);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

void apply(Site& site, const Json& args) {
  if (const std::string* level = text_member(args, "shields")) {
    if (level->empty() || listed(kLevels, *level)) site.shields = *level;
  }
  if (const Json* fp = member(args, "fingerprinting")) {
    if (fp->is_boolean()) site.fingerprinting = fp->get<bool>();
    if (fp->is_null()) site.fingerprinting.reset();
  }
  if (const std::string* cookies = text_member(args, "cookies")) {
    if (listed(kCookieChoices, *cookies)) site.cookies = *cookies;
  }
  if (const Json* blocked = member(args, "scripts_blocked"); blocked && blocked->is_boolean()) {
    site.scripts_blocked = blocked->get<bool>();
  }
  if (const Json* http_ok = member(args, "http_ok"); http_ok && *http_ok == false) {
    site.http_ok = false;
  }
  const std::string* perm = text_member(args, "perm");
  if (perm && listed(kPermissions, *perm)) {
    const std::string* value = text_member(args, "value");
    if (!value || value->empty()) {
      site.perms.erase(*perm);
    } else if (*value == "allow" || *value == "deny") {
      site.perms[*perm] = *value;
    }
  }
}

std::vector<std::string> tabs_of_site(Browser& b, const std::string& key) {
  std::vector<std::string> labels;
  auto windows = b.windows.lock();
  for (const auto& [label, window] : *windows) {
    for (const Tab& tab : window.tabs) {
      if (site_host(tab.url) == key) labels.push_back(tab.id);
    }
  }
  return labels;
}

}  // namespace

void set_site(Browser& b, const Json& args) {
  if (!args.is_object()) return;
  const std::string* site = text_member(args, "site");
  if (!site || site->empty() || site->size() > kMaxSiteKey) return;
  apply((*b.sites.lock())[*site], args);
  save_sites(b);
  const Json* reload = member(args, "reload");
  if (reload && *reload == false) return;
  for (const std::string& label : tabs_of_site(b, *site)) b.env.hooks.reload_tab(b, label);
}

void set_default_shields(Browser& b, const std::string& level) {
  if (listed(kLevels, level)) b.settings.lock()->shields = level;
}

}  // namespace qm::browser
