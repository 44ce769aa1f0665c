/*
 * Looks after the pack folders on disk: tests whether a pack is complete by its file names,
 * deletes the folders of other versions and sums the sizes in a stored manifest. Unreadable files
 * count as absent or as size 0.
 */
#include "engine/state/pack_folder.h"

#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <vector>

#include "engine/state/manifest_size.h"
#include "util/read_file.h"

namespace qm::engine {

namespace fs = std::filesystem;

bool pack_files_present(const fs::path& pack_dir) {
  for (const char* name : {"vmlinux", "initrd.gz", "rootfs.img", "manifest.json"}) {
    std::error_code ec;
    if (!fs::is_regular_file(pack_dir / name, ec)) return false;
  }
  return true;
}

void remove_old_packs(const fs::path& engine_dir) {
  const std::string keep = kPackVersion;
  std::error_code ec;
  std::vector<fs::path> old;
  for (fs::directory_iterator it(engine_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    // is_directory follows links, so the second test is what keeps a link to a folder from being
    // listed.
    if (!it->is_directory(type_ec) || it->is_symlink(type_ec)) continue;
    const std::string name = it->path().filename().string();
    // The period matters: if the version were 1.2, "1.2.partial" would stay and "1.20" would go.
    if (name == keep || name.starts_with(keep + ".")) continue;
    old.push_back(it->path());
  }
  // Deleted only after the scan, so the iterator does not walk a folder that is changing under it.
  for (const fs::path& p : old) fs::remove_all(p, ec);
}

std::uint64_t installed_bytes(const fs::path& pack_dir, std::string_view platform) {
  const auto bytes = util::read_file(pack_dir / "manifest.json");
  if (!bytes) return 0;
  const auto value = nlohmann::json::parse(*bytes, nullptr, false);
  if (!value.is_object()) return 0;
  // A top-level list wins even when it is empty; the platform's list is used only without one.
  if (const auto files = value.find("files"); files != value.end() && files->is_array())
    return manifest_files_size(*files);
  const auto platforms = value.find("platforms");
  if (platforms == value.end() || !platforms->is_object()) return 0;
  const auto pack = platforms->find(std::string(platform));
  if (pack == platforms->end() || !pack->is_object()) return 0;
  const auto files = pack->find("files");
  return files != pack->end() && files->is_array() ? manifest_files_size(*files) : 0;
}

}  // namespace qm::engine
