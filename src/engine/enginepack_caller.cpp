/*
 * Admits a caller only when its webview is labelled "enginepack" and its URL parses as an app
 * page.
 */
#include "config/origin.h"
#include "engine/engine_commands.h"
#include "util/url.h"

namespace qm::engine {

util::Status check_enginepack_caller(const core::Caller& caller) {
  if (caller.webview_label == "enginepack" && caller.url) {
    const auto url = util::Url::parse(*caller.url);
    if (url && config::is_app_page(*url)) return {};
  }
  return util::fail("forbidden");
}

}  // namespace qm::engine
