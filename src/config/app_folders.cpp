/*
 * Works out the per-user folder paths from environment variables, without creating or checking
 * anything on disk.
 */
#include "config/app_folders.h"

#include <cstdlib>

#include "config/identity.h"

namespace qm::config {
namespace {

// For example, XDG_DATA_HOME=data is relative and ignored, so HOME=/home/u gives
// /home/u/.local/share.
std::optional<std::filesystem::path> base(const EnvLookup& env, const char* var,
                                          const char* home_rel) {
  if (const char* v = env(var); v && *v && std::filesystem::path(v).is_absolute()) {
    return std::filesystem::path(v);
  }
  if (const char* home = env("HOME"); home && *home && std::filesystem::path(home).is_absolute()) {
    return std::filesystem::path(home) / home_rel;
  }
  return std::nullopt;
}

}  // namespace

std::optional<AppFolders> app_folders(const EnvLookup& env) {
  const auto config = base(env, "XDG_CONFIG_HOME", ".config");
  const auto data = base(env, "XDG_DATA_HOME", ".local/share");
  // Both bases are required: without a usable HOME, both XDG variables must be absolute.
  if (!config || !data) return std::nullopt;
  return AppFolders{*config / kIdentifier, *data / kIdentifier, *data / kIdentifier};
}

const char* process_env(const char* name) {
  return std::getenv(name);
}

std::optional<AppFolders> app_folders() {
  return app_folders(process_env);
}

}  // namespace qm::config
