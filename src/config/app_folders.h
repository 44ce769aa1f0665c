#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace qm::config {

// The per-user folders, named by the identifier under the freedesktop base folders.
struct AppFolders {
  std::filesystem::path config;      // $XDG_CONFIG_HOME/com.quillmark.desktop
  std::filesystem::path data;        // $XDG_DATA_HOME/com.quillmark.desktop
  std::filesystem::path local_data;  // the same as `data`: Linux has no roaming split
};

using EnvLookup = std::function<const char*(const char*)>;
// The lookup in the process environment.
const char* process_env(const char* name);

// Relative or empty XDG values are ignored, as the base-directory rules say, falling back to
// $HOME/.config and $HOME/.local/share. Nothing when no absolute base can be found.
std::optional<AppFolders> app_folders(const EnvLookup& env);
std::optional<AppFolders> app_folders();

}  // namespace qm::config
