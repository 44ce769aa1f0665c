#pragma once

#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "browser/model/site.h"

namespace qm::browser {

struct Browser;

// A per-site change from the chrome or the settings page (UI thread). `args.site`, a text of 1
// to 253 bytes used as the site key as it is, names the site; otherwise nothing happens. Under
// the sites lock it takes the site's entry (made when missing) and applies, each only when
// present with its type: "shields" ("" back to the default level, or one of the three levels),
// "fingerprinting" (a bool, or null back to the default), "cookies" ("all" or "thirdparty"),
// "scripts_blocked" (a bool), "http_ok" (false only: HTTPS upgrade is tried again), and "perm"
// (one of the five kinds) with "value" ("allow" or "deny" stores it; missing, not a text or ""
// removes it; any other text changes nothing). Then it saves "sites.json", the entry kept even
// when nothing changed, and unless "reload" is exactly false reloads every tab whose URL has
// that site key. From a private window (`private_window`) the change goes to the run-only
// entry instead, nothing is saved, and only private windows' tabs reload.
void set_site(Browser& browser, const nlohmann::json& args, bool private_window);

// Applies `change` to the site's entry (made when missing): a private window's to its run-only
// entry, first copied from the stored one; anything else to the stored entry, then saved.
void update_site(Browser& browser, const std::string& site, bool private_window,
                 const std::function<void(Site&)>& change);

// Sets the browser's default level in memory only (the self-test's switch) when `level` is
// exactly one of the three levels.
void set_default_shields(Browser& browser, const std::string& level);

}  // namespace qm::browser
