#pragma once

#include <nlohmann/json_fwd.hpp>

namespace qm::browser {

struct Browser;

// A settings change from the chrome, the settings page or the menu (UI thread). Under the
// settings lock, applies the members of an `args` object in the order search, language,
// shields, suggest, bookmarks_bar, https_upgrade, fingerprinting, open_at_login, reset_stats;
// a member of another type or outside its accepted texts (compared exactly) changes nothing and
// other members are ignored. A new language also sets lang_set_ms and is shared; open_at_login
// true also enables start at login (a failure is dropped; false leaves it as it is). Then saves
// "settings.json", also when nothing changed, and pushes the state to every window's chrome.
void set_setting(Browser& browser, const nlohmann::json& args);

}  // namespace qm::browser
