// "site-config.json" travels with a downloaded list set: any text either parses the same way
// every time or is refused, and DRM lookups on what it gives never crash.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shields/https_upgrade/site_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto config = qm::shields::parse_site_config(text);
  if (config != qm::shields::parse_site_config(text)) std::abort();
  if (!config) return 0;
  for (const auto& entry : config->drm) {
    // An entry names its own site, unless it begins with "www.", which the host loses first.
    if (!entry.starts_with("www.") && !qm::shields::is_drm_site(*config, entry)) std::abort();
    qm::shields::is_drm_site(*config, "www." + entry);
  }
  qm::shields::is_drm_site(*config, text.substr(0, 64));
  return 0;
}
