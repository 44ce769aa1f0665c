#pragma once

#include <string>
#include <string_view>

namespace qm::docs {

// A file or document name as titles and menus show it: control characters (a newline, BEL, ESC)
// and the marks that turn the direction of text (a right-to-left override) are written out as
// "\x0A" or "\u202E", so that a name cannot split a menu item or reverse the text after it.
std::string shown_name(std::string_view name);

}  // namespace qm::docs
