/*
 * Collects what the shields settings are made from: the data folder, the share folder found from
 * the program's path and a reader for environment variables. Without app folders the data folder
 * is passed on empty.
 */
#include "app/shields_settings.h"

#include <cstdlib>
#include <optional>

#include "config/app_folders.h"

namespace qm::app {

shields::ShieldsSettings program_shields_settings(const std::filesystem::path& program) {
  std::optional<std::filesystem::path> data_dir;
  if (auto folders = config::app_folders()) data_dir = folders->data;
  return shields::shields_settings(data_dir, shields::shipped_share_dir(program),
                                   [](const char* name) { return std::getenv(name); });
}

}  // namespace qm::app
