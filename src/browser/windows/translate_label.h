#pragma once

#include <string>
#include <string_view>

namespace qm::browser {

// The Hindi ("hi") or Nepali ("ne") text of a label of the browser's menu bar and window titles;
// the English text unchanged for any other language or any text not in the table (matched
// exactly, letter case included).
std::string translate_label(std::string_view language, std::string_view english);

}  // namespace qm::browser
