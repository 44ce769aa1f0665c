#pragma once

#include <cstdint>
#include <string_view>

namespace qm::browser {

struct Browser;

// Whether `code` switches the browser language away from `current`: exactly "en", "ne" or "hi"
// (case matters) and not the current one.
bool is_language_switch(std::string_view current, std::string_view code);

// Switches the browser language: when is_language_switch holds, sets `language` and
// `lang_set_ms` := stamp, saves "settings.json", pushes every chrome and reloads every tab that
// shows an internal page, so that the pages pick it up (menu bars and titles are not rebuilt).
// Otherwise nothing at all: no change, no save, no push. Answers whether it switched. UI
// thread.
bool apply_browser_language(Browser& browser, std::string_view code, std::uint64_t stamp_ms);

}  // namespace qm::browser
