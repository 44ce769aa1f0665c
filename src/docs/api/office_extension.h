#pragma once

#include <array>
#include <string_view>

namespace qm::docs {

// "docx", "xlsx", "pptx", "odt", "ods", "odp", "doc", "xls", "ppt" in any letter case; a leading
// "." is allowed. Inline: the shell asks it without linking the documents.
inline bool is_office_extension(std::string_view extension) {
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  static constexpr std::array<std::string_view, 9> kOffice = {"docx", "xlsx", "pptx", "odt", "ods",
                                                              "odp",  "doc",  "xls",  "ppt"};
  for (std::string_view e : kOffice) {
    if (e.size() != extension.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < e.size() && same; ++i) {
      char c = extension[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == e[i];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace qm::docs
