#pragma once

#include <filesystem>
#include <optional>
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
  std::filesystem::path path;  // with an extension added when it had none of the list
  std::string ext;
  ExportKind kind = ExportKind::save_as;
  // The extension was added: the dialog never saw the name and asked nothing about it.
  bool ext_added = false;
};

inline constexpr char kCantSaveFormatTitle[] = "Can't save in that format";

// The path a person chose in the Save As (or, with `pdf`, Export as PDF) dialog, checked against
// the document's family; the refusal is the message text under kCantSaveFormatTitle. A name
// without an extension of the list gets that of the type chosen in the dialog (`chosen_type`,
// when it is one of the list), else the default one; an extension typed in the name wins.
util::Result<SaveAsChoice> save_as_choice(const std::filesystem::path& chosen,
                                          std::string_view current_ext, bool pdf,
                                          bool service_document,
                                          std::optional<std::string_view> chosen_type = {});

}  // namespace qm::docs
