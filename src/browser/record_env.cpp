/*
 * Assembles the record's environment from its host, folder and service origin, and plugs in the
 * omnibox and internal page tests as callbacks.
 */
#include "browser/record_env.h"

#include <utility>

#include "browser/bookmarks/default_tree.h"
#include "browser/omnibox/local_input_search.h"
#include "browser/pages/internal_pages.h"

namespace qm::browser {

BrowserEnv record_env(RecordHost& host, std::filesystem::path dir, std::string service_origin) {
  BrowserEnv env{host};
  env.dir = std::move(dir);
  // The tree must be built before the next line moves `service_origin` away.
  env.default_bookmarks = default_bookmark_tree(service_origin);
  env.service_origin = std::move(service_origin);
  env.is_local_input_search = [](const std::string& url) { return is_local_input_search(url); };
  env.is_internal_page = [](const util::Url& url) { return internal_page_of_url(url).has_value(); };
  return env;
}

}  // namespace qm::browser
