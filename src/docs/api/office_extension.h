#pragma once

#include <array>
#include <string_view>

#include "util/text.h"

namespace qm::docs {

// "docx", "xlsx", "pptx", "odt", "ods", "odp", "doc", "xls", "ppt" in any letter case; a leading
// "." is allowed. Inline: the shell asks it without linking the documents.
inline bool is_office_extension(std::string_view extension) {
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  static constexpr std::array<std::string_view, 9> kOffice = {"docx", "xlsx", "pptx", "odt", "ods",
                                                              "odp",  "doc",  "xls",  "ppt"};
  for (std::string_view e : kOffice) {
    if (util::ascii_iequals(extension, e)) return true;
  }
  return false;
}

}  // namespace qm::docs
