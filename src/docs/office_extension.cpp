/*
 * Tells whether an extension, in any letter case and with or without one leading dot, is an office
 * format; PDF is not among them.
 */
#include <array>
#include <cctype>

#include "docs/docs_runtime.h"

namespace qm::docs {

bool is_office_extension(std::string_view extension) {
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  static constexpr std::array<std::string_view, 9> kOffice = {"docx", "xlsx", "pptx", "odt", "ods",
                                                              "odp",  "doc",  "xls",  "ppt"};
  for (std::string_view e : kOffice) {
    if (e.size() != extension.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < e.size() && same; ++i) {
      // The cast matters: tolower is undefined for a negative char.
      same = std::tolower(static_cast<unsigned char>(extension[i])) == e[i];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace qm::docs
