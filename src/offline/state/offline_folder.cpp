/*
 * Picks the folder for offline files, falling back to a temporary one when the data folder cannot
 * serve.
 */
#include "offline/state/offline_folder.h"

#include <system_error>

#include "util/private_dir.h"

namespace qm::offline {

std::optional<std::filesystem::path> make_offline_folder(
    const std::optional<std::filesystem::path>& data_dir) {
  std::filesystem::path dir;
  if (data_dir) {
    std::error_code ec;
    std::filesystem::create_directories(*data_dir, ec);
    dir = *data_dir / "offline";
    // An empty `dir` leads to the fallback below, so a failed attempt and an absent data folder
    // take the same path.
    if (!util::ensure_private_dir(dir)) dir.clear();
  }
  if (dir.empty()) {
    auto temp = util::make_private_temp_dir("qm-offline-");
    if (!temp) return std::nullopt;
    dir = *temp;
  }
  (void)util::ensure_private_dir(dir / "cloud");
  return dir;
}

}  // namespace qm::offline
