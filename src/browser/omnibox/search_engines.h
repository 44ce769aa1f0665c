#pragma once

// The four search engines of the browser's `search` setting: "google", "bing", "duckduckgo",
// and the service's own search for "quillmark" and every other value. The outside hosts are
// build settings.

#include <array>
#include <string>
#include <string_view>

namespace qm::browser {

// The results page of the engine for `query`: "https://" + host + "/search?q=" ("/?q=" for
// DuckDuckGo) + the query with every byte but ASCII letters, numerals and "-._~" as "%XX".
std::string search_url(std::string_view engine, std::string_view query);

// The hosts of the four results pages, the service's first.
const std::array<std::string_view, 4>& search_hosts();

}  // namespace qm::browser
