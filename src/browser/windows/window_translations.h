#pragma once

#include <string>
#include <string_view>

namespace qm::browser {

// The browser menu's and window titles' text in a browser language: the "hi" or "ne" row of the
// translation table when the English text is one of its rows (compared byte for byte); the
// English text itself for every other code or text.
std::string translate_label(std::string_view code, std::string_view english);

}  // namespace qm::browser
