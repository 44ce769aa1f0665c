#pragma once

// Typed text that names a local file: the omnibox opens it as a file URL, and a search that
// carried such text is dropped from the stored history and the restored session.

#include <filesystem>
#include <optional>
#include <string_view>

#include "config/app_folders.h"

namespace qm::browser {

// The path `text` (trimmed of white space) names, or none:
// - "file:" in any case: the path of the file URL (host empty or "localhost"); when the text is
//   no such URL, "/" + the text after "file:" without its leading "/", percent-decoded;
// - "/" + a rest, but not "//": the text itself;
// - "~", "~/" + rest, "~\" + rest: the home folder ($HOME, else $USERPROFILE; none without
//   either), joined with the rest;
// - a drive letter, ":" and "/" or "\", or "\\" + rest: the text itself, which no file URL can
//   carry here, so the omnibox opens "about:blank" for it.
std::optional<std::filesystem::path> local_input_path(std::string_view text,
                                                      const config::EnvLookup& env);
// The same with the process environment.
std::optional<std::filesystem::path> local_input_path(std::string_view text);

}  // namespace qm::browser
