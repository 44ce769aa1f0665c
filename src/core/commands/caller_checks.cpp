#include "core/commands/caller_checks.h"

#include "config/origin.h"
#include "util/url.h"

namespace qm::core {

std::optional<std::string> check_service_page(const Caller& caller) {
  if (!caller.url) return kForbidden;
  const auto url = util::Url::parse(*caller.url);
  if (!url || !config::is_service_page(*url)) return kForbidden;
  return std::nullopt;
}

std::optional<std::string> require_window(const Caller& caller, std::string_view label) {
  if (auto refused = check_service_page(caller)) return refused;
  if (caller.webview_label != label) return kForbidden;
  return std::nullopt;
}

}  // namespace qm::core
