#pragma once

#include <cstdint>
#include <string>

namespace qm::browser {

// The browser's own choices ("settings.json" in the browser folder); members in the order of
// the file. Texts are kept as read, even outside the values `set_setting` accepts.
struct Settings {
  std::string search = "quillmark";  // "quillmark", "duckduckgo", "google" or "bing"
  bool suggest = true;
  std::string language = "en";  // "en", "ne" or "hi"
  bool bookmarks_bar = true;
  bool https_upgrade = true;
  std::string shields = "standard";  // "standard", "aggressive" or "off"
  bool fingerprinting = true;
  std::uint64_t stats_ads = 0;
  std::uint64_t stats_trackers = 0;
  std::uint64_t stats_bytes = 0;
  bool open_at_login = false;
  std::uint64_t lang_set_ms = 0;  // last local choice of `language`; 0: never chosen here

  friend bool operator==(const Settings&, const Settings&) = default;
};

inline Settings default_settings() {
  return {};
}

}  // namespace qm::browser
