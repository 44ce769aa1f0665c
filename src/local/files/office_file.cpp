/*
 * Tells office documents apart by their first bytes, whatever their name, and takes the extension
 * from the name alone.
 */
#include "local/files/office_file.h"

#include "util/text.h"

namespace qm::local {

bool is_ole2_file(std::string_view bytes) {
  return bytes.starts_with(std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
}

bool is_office_file(std::string_view bytes) {
  return bytes.starts_with(std::string_view("PK\x03\x04", 4)) || is_ole2_file(bytes);
}

// "Plan.v2.DOCX" gives "docx"; a name ending in "." gives an empty text.
std::string office_ext(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return util::ascii_lower(name.substr(dot + 1));
}

}  // namespace qm::local
