/*
 * Checks that a call comes from a page of the service origin and, where asked, from one particular
 * web view; a missing or unreadable URL, another origin and a wrong label all give the same
 * "forbidden".
 */
#include "core/commands/caller_checks.h"

#include "config/origin.h"
#include "util/url.h"

namespace qm::core {

util::Status check_service_page(const Caller& caller) {
  if (!caller.url) return util::fail(kForbidden);
  const auto url = util::Url::parse(*caller.url);
  if (!url || !config::is_service_page(*url)) return util::fail(kForbidden);
  return {};
}

util::Status require_window(const Caller& caller, std::string_view label) {
  if (auto checked = check_service_page(caller); !checked) return checked;
  if (caller.webview_label != label) return util::fail(kForbidden);
  return {};
}

}  // namespace qm::core
