#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "docs/state/open_doc.h"
#include "util/result.h"

namespace qm::docs {

// One entry of the Save As type list.
struct SaveFormat {
  std::string name;
  std::string ext;
  bool operator==(const SaveFormat&) const = default;
};

// The family's formats with the current one first, and "PDF" last (for a PDF twice).
std::vector<SaveFormat> save_formats(std::string_view current_ext);

// A checked Save As choice.
struct SaveAsChoice {
  std::filesystem::path path;  // with the default extension added when it had none of the list
  std::string ext;
  ExportKind kind = ExportKind::save_as;
};

inline constexpr char kCantSaveFormatTitle[] = "Can't save in that format";

// The path a person chose in the Save As (or, with `pdf`, Export as PDF) dialog, checked against
// the document's family; the refusal is the message text under kCantSaveFormatTitle.
util::Result<SaveAsChoice> save_as_choice(const std::filesystem::path& chosen,
                                          std::string_view current_ext, bool pdf,
                                          bool service_document);

}  // namespace qm::docs
