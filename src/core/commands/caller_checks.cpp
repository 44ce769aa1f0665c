#include "core/commands/caller_checks.h"

#include "build_settings.h"

namespace qm::core {

bool is_service_page_url(const config::PageUrl& url) {
  const std::string host = qm::build::kServiceHost;
  return url.scheme == "https" && url.port.empty() && !url.has_credentials &&
         (url.host == host || url.host == "www." + host);
}

std::optional<std::string> check_service_page(const Caller& caller) {
  if (!caller.url) return kForbidden;
  const auto url = config::split_page_url(*caller.url);
  if (!url || !is_service_page_url(*url)) return kForbidden;
  return std::nullopt;
}

std::optional<std::string> require_window(const Caller& caller, std::string_view label) {
  if (auto refused = check_service_page(caller)) return refused;
  if (caller.webview_label != label) return kForbidden;
  return std::nullopt;
}

}  // namespace qm::core
