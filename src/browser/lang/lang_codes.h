#pragma once

#include <string_view>

namespace qm::browser {

// The languages of the browser's own pages: exactly "en", "ne" or "hi" (case matters).
inline bool is_supported_lang(std::string_view code) {
  return code == "en" || code == "ne" || code == "hi";
}

}  // namespace qm::browser
