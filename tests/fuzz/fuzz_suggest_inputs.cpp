// The suggestions' outside inputs: lines of the site list file and the service's answer. The
// first byte picks which. Every entry read keeps the shape the ranking relies on, and the
// chrome's JSON answer is always valid JSON.

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "browser/omnibox/suggest.h"
#include "browser/omnibox/suggest_sites.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  qm::browser::Suggestions out;
  if (data[0] % 2 == 0) {
    for (const qm::browser::SiteEntry& e : qm::browser::parse_site_list(text)) {
      if (e.host.find_first_of("\t\n") != std::string::npos) abort();
      if (e.url.find_first_of("\t\n") != std::string::npos) abort();
      if (!e.host.starts_with(e.label) || e.label.find('.') != std::string::npos) abort();
      if (e.host.starts_with('#')) abort();
      out.items.push_back({"site", e.title, e.url, std::nullopt});
    }
  } else {
    const auto items = qm::browser::parse_remote_suggestions(text, "https://svc.test");
    if (items.size() > 3) abort();
    for (const qm::browser::Suggestion& s : items) {
      if (s.title.empty() || !s.url.starts_with("https://") || !s.sub_json) abort();
      out.items.push_back(s);
    }
  }
  if (nlohmann::json::parse(qm::browser::suggestions_json(out), nullptr, false).is_discarded())
    abort();
  return 0;
}
