#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "docs/state/doc_source.h"

namespace qm::docs {

inline constexpr std::size_t kNameLimit = 160;

// Exactly 32 of 0-9 and a-f.
bool is_office_id(std::string_view id);
// 1 to 64 of A-Z, a-z, 0-9 and "-".
bool is_vault_id(std::string_view id);
// The source a page's kind and id name; none for another kind or a broken id.
std::optional<DocSource> service_source(std::string_view kind, std::string_view id);
// The first 160 characters without control characters; "Document" when blank.
std::string service_document_name(std::string_view name);
// True when the text holds only white space (or nothing).
bool is_blank(std::string_view text);

}  // namespace qm::docs
