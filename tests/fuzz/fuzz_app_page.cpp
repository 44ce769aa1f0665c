// Requests to the app origin come from pages: the path rules and the policy rewrite must hold for
// any input, and every answer is either a served file or the 500 answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/app_context.h"
#include "config/permissions.h"
#include "services/app_pages/app_page_server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qm::config::AssetTable assets = qm::config::builtin_assets();
  static const std::string csp = qm::config::app_csp("https://localhost");
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto r = qm::services::serve_app_page(assets, csp, input);
  if (r.status != 200 && r.status != 500) std::abort();
  const std::string key = qm::services::app_asset_key(input);
  if (key.empty() || key[0] != '/') std::abort();
  // The permission check reads the same kind of text as a page URL.
  const auto page = qm::config::page_context(input);
  (void)qm::config::check_command_access(qm::config::builtin_access_table(), "desktop_info", "main",
                                         "main", page);
  return 0;
}
