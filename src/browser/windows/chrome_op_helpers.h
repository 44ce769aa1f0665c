#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::browser {

// The text when it begins with "https://" or "http://".
std::optional<std::string> http_url_only(const std::optional<std::string>& text);

// Whether an extension is "pdf" in any ASCII case; none when there is no extension.
std::optional<bool> is_pdf_extension(const std::optional<std::string_view>& extension);

// One entry an open-file dialog answered: a local path, or a URL for one.
struct PickedEntry {
  enum class Kind { path, url };
  Kind kind = Kind::path;
  std::string text;
};
// The local paths of the entries: paths as they are, "file:" URLs of the local host turned into
// their paths; other URLs are skipped. Any thread.
std::vector<std::string> picked_file_paths(const std::vector<PickedEntry>& entries);

}  // namespace qm::browser
