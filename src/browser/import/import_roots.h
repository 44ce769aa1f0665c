#pragma once

#include <filesystem>
#include <optional>

namespace qm::browser {

// Where the readers look for other browsers' files and where they put their copies. Taken from
// the environment for each listing and each import; tests hand in their own.
struct ImportRoots {
  std::optional<std::filesystem::path> home;    // none when no home folder can be found
  std::optional<std::filesystem::path> config;  // XDG configuration folder; none without home
  std::filesystem::path temp;                   // the system's temporary folder
};

// $HOME (else the user's entry in the password database); $XDG_CONFIG_HOME when it is an
// absolute path, else home/.config; the temporary folder as the standard library finds it
// ($TMPDIR, else /tmp).
ImportRoots import_roots_from_environment();

}  // namespace qm::browser
