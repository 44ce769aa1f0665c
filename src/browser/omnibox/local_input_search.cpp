/*
 * Recognises a results page whose query was really a path or an address. The URL's host and path
 * are checked first, then its decoded "q" values go through the same path and scheme tests that
 * resolve_input applies to typed text.
 */
#include "browser/omnibox/local_input_search.h"

#include <algorithm>
#include <string>

#include "browser/omnibox/local_input_path.h"
#include "browser/omnibox/search_engines.h"
#include "browser/omnibox/split_scheme.h"
#include "util/form_urlencoded.h"
#include "util/unicode_space.h"
#include "util/url.h"

namespace qm::browser {

bool is_local_input_search(std::string_view text, const config::EnvLookup& env) {
  const auto url = util::Url::parse(text);
  if (!url || !url->has_host()) return false;
  const std::string host = url->hostname();
  const auto& hosts = search_hosts();
  if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) return false;
  const std::string path = url->pathname();
  if (path != "/" && !path.ends_with("/search")) return false;
  if (!url->query()) return false;
  for (const auto& [name, value] : util::form_urlencoded_parse(*url->query())) {
    if (name != "q") continue;
    // One matching "q" is enough, even after others that do not match. split_scheme gets trimmed
    // text because it does not trim, while local_input_path does.
    if (local_input_path(value, env) || split_scheme(util::trim_unicode_space(value))) return true;
  }
  return false;
}

bool is_local_input_search(std::string_view url) {
  return is_local_input_search(url, config::process_env);
}

}  // namespace qm::browser
