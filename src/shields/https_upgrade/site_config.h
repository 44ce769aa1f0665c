#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::shields {

// "site-config.json" of the list set: site compatibility settings. Only `drm` changes anything;
// the other two are read and kept.
struct SiteConfig {
  std::map<std::string, std::string> ua;  // a key given twice keeps its last value
  std::vector<std::string> drm;           // sites that need DRM playback
  std::vector<std::string> open_in_safari;
  bool operator==(const SiteConfig&) const = default;
};

// An object with the optional members "ua" (strings by name), "drm" and "open_in_safari" (arrays
// of strings), other members skipped; or an array of up to those three values in that order.
// None for text that is no JSON, a member given twice or a value of the wrong type.
std::optional<SiteConfig> parse_site_config(std::string_view text);

// The file's configuration; empty when there is no file or it cannot be read or parsed.
SiteConfig load_site_config(const std::optional<std::filesystem::path>& file);

// Whether the host, with one leading "www." removed, is a `drm` entry or a subdomain of one.
bool is_drm_site(const SiteConfig& config, std::string_view host);

}  // namespace qm::shields
