#pragma once

#include <string>
#include <string_view>

#include "docs/state/open_doc.h"

namespace qm::docs {

inline constexpr char kTitleSeparator[] = " \u2014 ";
inline constexpr char kDocsProduct[] = "Quillmark Docs";

// Changes that are not yet safe: unsaved in the editor, or owed to the file.
bool open_doc_is_dirty(const OpenDoc& doc);
// "<name> — Quillmark Docs", " (suffix)" after it, "*" before it when dirty.
std::string doc_window_title(const OpenDoc& doc);
// The name as a title shows it: without leading "*" and everything from the first " — ".
std::string title_base_name(std::string_view title);

}  // namespace qm::docs
