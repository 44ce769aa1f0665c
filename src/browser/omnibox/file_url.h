#pragma once

#include <filesystem>
#include <string>

namespace qm::browser {

// The "file:" URL of an absolute path, as the URL parser serialises it: every byte other than
// the unreserved ones and "/" ":" "@" "!" "$" "&" "'" "(" ")" "*" "+" "," ";" "=" written as
// "%XX". Exactly "about:blank" for a path no file URL carries here: a relative one, which takes
// in drive-letter ("C:\x") and network ("\\host\share") paths.
std::string file_url_of_path(const std::filesystem::path& path);

}  // namespace qm::browser
