#pragma once

#include <string_view>

#include "config/app_folders.h"

namespace qm::browser {

// A results page of one of the four search engines (host exactly an engine's search host, path
// "/" or ending in "/search") that carried typed text the omnibox should have opened instead: a
// "q" parameter whose value names a local path or begins with an explicit scheme. Such visits
// are dropped from the loaded history and from a restored session.
bool is_local_input_search(std::string_view url, const config::EnvLookup& env);
// The same with the process environment.
bool is_local_input_search(std::string_view url);

}  // namespace qm::browser
