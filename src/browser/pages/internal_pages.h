#pragma once

// The browser's own pages: their names, their app-origin addresses, and the "quillmk://" link
// names that reach them. Pure functions, any thread.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "util/url.h"

namespace qm::browser {

inline constexpr std::array<std::string_view, 6> kInternalPageNames = {
    "newtab", "history", "bookmarks", "downloads", "settings", "source"};

// The app origin + "/browser/" + name + ".html", for any name.
std::string internal_page_address(std::string_view name);

// The internal page an app-origin URL shows: its path is "/browser/" + one of the six names +
// ".html", compared exactly; the query and fragment do not count. None for any other URL.
std::optional<std::string_view> internal_page_of_url(const util::Url& url);

// The address a link name (the text after "quillmk://") opens. The name is cut at its first "/",
// "?" or "#" and compared case-sensitively: "settings", "shields" and "about" give the settings
// page, "licences" and "licenses" the service's licence page, "newtab", "history", "bookmarks"
// and "downloads" their pages; anything else (the source page too: it needs a page to show)
// none.
std::optional<std::string> internal_page_url(std::string_view link_name);

}  // namespace qm::browser
