/*
 * Works out which types a document can be saved as and turns a picked path into a checked choice.
 * The current extension gives a family, the family gives the list, and save_as_choice tests the
 * typed extension against that same list. Being listed is not enough: a narrower table decides
 * which conversions go through, so an old binary format is accepted only for a document already in
 * it.
 */
#include "docs/export/save_formats.h"

#include <algorithm>

#include "docs/state/doc_paths.h"

namespace qm::docs {
namespace {

std::vector<SaveFormat> family_formats(std::string_view family) {
  if (family == "slides")
    return {{"PowerPoint Presentation", "pptx"},
            {"OpenDocument Presentation", "odp"},
            {"PowerPoint 97-2003 Presentation", "ppt"}};
  if (family == "sheet")
    return {{"Excel Workbook", "xlsx"},
            {"OpenDocument Spreadsheet", "ods"},
            {"Excel 97-2003 Workbook", "xls"}};
  if (family == "draw") return {{"PDF", "pdf"}};
  return {
      {"Word Document", "docx"}, {"OpenDocument Text", "odt"}, {"Word 97-2003 Document", "doc"}};
}

// The two formats a family converts to: its own current one and the OpenDocument one.
bool convertible(std::string_view family, std::string_view ext) {
  if (family == "slides") return ext == "pptx" || ext == "odp";
  if (family == "sheet") return ext == "xlsx" || ext == "ods";
  return ext == "docx" || ext == "odt";  // text and draw
}

}  // namespace

std::vector<SaveFormat> save_formats(std::string_view current_ext) {
  std::vector<SaveFormat> list = family_formats(doc_family_of_ext(current_ext));
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const SaveFormat& f) { return f.ext == current_ext; });
  // Moves the current format to the front and keeps the others in order: for odp, pptx-odp-ppt
  // becomes odp-pptx-ppt.
  if (it != list.end()) std::rotate(list.begin(), it, it + 1);
  list.push_back({"PDF", "pdf"});
  return list;
}

util::Result<SaveAsChoice> save_as_choice(const std::filesystem::path& chosen,
                                          std::string_view current_ext, bool pdf,
                                          bool service_document,
                                          std::optional<std::string_view> chosen_type) {
  const auto allowed = [&](std::string_view ext) {
    if (pdf) return ext == "pdf";
    const std::vector<SaveFormat> list = save_formats(current_ext);
    return std::any_of(list.begin(), list.end(), [&](const SaveFormat& f) { return f.ext == ext; });
  };
  SaveAsChoice c{chosen, path_extension_lower(chosen)};
  if (!allowed(c.ext)) {
    c.ext = chosen_type && allowed(*chosen_type) ? std::string(*chosen_type)
            : pdf                                ? std::string("pdf")
                                                 : std::string(current_ext);
    // Appends instead of replacing, since the text after the last dot may belong to the name:
    // "report.v2" for a docx becomes "report.v2.docx".
    c.path += "." + c.ext;
    c.ext_added = true;
  }
  // Keeping the current type needs no conversion, so doc to doc passes while docx to doc is
  // refused.
  if (c.ext != current_ext && c.ext != "pdf" &&
      !convertible(doc_family_of_ext(current_ext), c.ext)) {
    return util::fail("This document can't be converted to ." + c.ext + ". Choose ." +
                      std::string(current_ext) + ", an OpenDocument format or PDF.");
  }
  // The order matters: PDF and service documents give a copy even when the extension equals the
  // current one.
  c.kind = c.ext == "pdf" || service_document ? ExportKind::copy
           : c.ext == current_ext             ? ExportKind::save_as
                                              : ExportKind::convert;
  return c;
}

}  // namespace qm::docs
