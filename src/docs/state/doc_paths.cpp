/*
 * Derives a document's extension, family and shown name from its path alone, without touching the
 * disk.
 */
#include "docs/state/doc_paths.h"

#include "util/text.h"
#include "util/utf8.h"

namespace qm::docs {

std::string path_extension_lower(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  // The size test covers both no extension and a lone dot, as in "notes."; an extension that is
  // not valid UTF-8 counts as none. "Plan.DOCX" gives "docx".
  if (ext.size() < 2 || util::utf8_valid(ext) != ext) return "";
  return util::ascii_lower(std::string_view(ext).substr(1));
}

std::string_view doc_family_of_ext(std::string_view ext) {
  if (ext == "xlsx" || ext == "xls" || ext == "ods") return "sheet";
  if (ext == "pptx" || ext == "ppt" || ext == "odp") return "slides";
  if (ext == "pdf") return "draw";
  return "text";
}

std::string display_file_name(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  // A path ending in a slash has an empty last component.
  if (name.empty() || name == "." || name == "..") return "Document";
  return util::path_display(name);
}

}  // namespace qm::docs
