/*
 * Applies a loosely typed JSON object to the settings record, then saves it and refreshes the
 * chrome of the open windows. Changes are made under the settings lock, which is released before
 * the save. The window labels are copied out first, so that no windows lock is held during a push.
 */
#include "browser/settings/set_setting.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "browser/model/browser.h"
#include "browser/model/op_args.h"
#include "browser/storage/browser_files.h"
#include "platform/autostart.h"

namespace qm::browser {

namespace {

using Json = nlohmann::json;

constexpr std::array<std::string_view, 4> kEngines = {"quillmark", "duckduckgo", "google", "bing"};
constexpr std::array<std::string_view, 3> kLanguages = {"en", "ne", "hi"};
constexpr std::array<std::string_view, 3> kLevels = {"standard", "aggressive", "off"};

// The member's text when it is one of `accepted` (compared exactly).
template <std::size_t N>
std::optional<std::string> one_of(const OpArgs& args, const char* name,
                                  const std::array<std::string_view, N>& accepted) {
  auto text = args.optional_text(name);
  if (!text || std::find(accepted.begin(), accepted.end(), *text) == accepted.end())
    return std::nullopt;
  return text;
}

void apply(Browser& b, Settings& s, const OpArgs& args) {
  if (auto v = one_of(args, "search", kEngines)) s.search = *v;
  // Choosing the current language again leaves its time stamp alone and shares nothing.
  if (auto v = one_of(args, "language", kLanguages); v && *v != s.language) {
    s.language = *v;
    s.lang_set_ms = b.env.now_ms();
    b.env.lang->share_browser_lang(*v);
  }
  if (auto v = one_of(args, "shields", kLevels)) s.shields = *v;
  // Plain on/off settings are pairs of a member name and a field; one without side effects needs
  // just another row here.
  for (const auto& [name, field] : {std::pair{"suggest", &Settings::suggest},
                                    std::pair{"bookmarks_bar", &Settings::bookmarks_bar},
                                    std::pair{"https_upgrade", &Settings::https_upgrade},
                                    std::pair{"fingerprinting", &Settings::fingerprinting}}) {
    if (auto v = args.optional_flag(name)) s.*field = *v;
  }
  if (auto v = args.optional_flag("open_at_login")) {
    s.open_at_login = *v;
    // The choice is stored whether or not autostart exists or can be enabled.
    if (*v && b.env.autostart) (void)b.env.autostart->enable();
  }
  if (args.flag("reset_stats")) {
    s.stats_ads = 0;
    s.stats_trackers = 0;
  }
}

}  // namespace

void set_setting(Browser& b, const Json& args) {
  // The lock is a temporary that lasts until this statement ends, so it covers the whole of apply
  // but not save_settings.
  if (args.is_object()) apply(b, *b.settings.lock(), OpArgs(args));
  save_settings(b);
  std::vector<std::string> labels;
  {
    auto windows = b.windows.lock();
    for (const auto& [label, window] : *windows) labels.push_back(label);
  }
  for (const std::string& label : labels) b.env.host.push_chrome_state(b, label);
}

}  // namespace qm::browser
