#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qm::docs {

// The extension in ASCII lower case, without the dot; "" when there is none.
std::string path_extension_lower(const std::filesystem::path& path);
// "sheet", "slides", "draw" or "text", by a lower-case extension.
std::string_view doc_family_of_ext(std::string_view ext);
// The last component as text, "Document" when there is none.
std::string display_file_name(const std::filesystem::path& path);

}  // namespace qm::docs
