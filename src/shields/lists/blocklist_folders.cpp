/*
 * Derives the list set paths from the data and resource folders and picks the set in force from
 * what is on disk. A folder counts as a set only when its manifest is there, and two sets are
 * ranked by their version strings. Nothing is remembered between calls, so the answer can change
 * once a set is replaced.
 */
#include "shields/lists/blocklist_folders.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>

#include "util/read_file.h"

namespace qm::shields {

namespace fs = std::filesystem;

namespace {

constexpr char kManifest[] = "latest.json";

bool is_file(const fs::path& p) {
  // The error_code form answers false where the other would throw, for instance when a parent
  // folder cannot be read.
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool has_manifest(const fs::path& folder) {
  return is_file(folder / kManifest);
}

}  // namespace

std::optional<fs::path> blocklists_dir(const ShieldsFolders& folders) {
  if (!folders.data_dir) return std::nullopt;
  return *folders.data_dir / "blocklists";
}

std::optional<fs::path> blocklists_partial_dir(const ShieldsFolders& folders) {
  if (!folders.data_dir) return std::nullopt;
  return *folders.data_dir / "blocklists.partial";
}

std::optional<fs::path> resource_blocklists_dir(const ShieldsFolders& folders) {
  if (!folders.resource_dir) return std::nullopt;
  fs::path dir = *folders.resource_dir / "resources" / "blocklists";
  if (!has_manifest(dir)) return std::nullopt;
  return dir;
}

std::optional<std::string> blocklist_version(const fs::path& folder) {
  auto text = util::read_file(folder / kManifest);
  if (!text) return std::nullopt;
  // With exceptions off, malformed text gives a discarded value, which is_object() refuses like an
  // array or a number.
  const auto json = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  const auto it = json.find("version");
  if (it == json.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool version_less(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // Plain char may be signed; the casts put bytes from 0x80 up after ASCII on every platform.
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

std::optional<fs::path> active_blocklists_dir(const ShieldsFolders& folders) {
  std::optional<fs::path> downloaded = blocklists_dir(folders);
  if (downloaded && !has_manifest(*downloaded)) downloaded.reset();
  std::optional<fs::path> shipped = resource_blocklists_dir(folders);
  if (!downloaded || !shipped) return downloaded ? downloaded : shipped;
  const auto mine = blocklist_version(*downloaded);
  const auto theirs = blocklist_version(*shipped);
  // Asked before `mine`, so that the download stays when neither set has a version. With "12"
  // downloaded and "13" shipped, '2' < '3' picks the shipped set.
  if (!theirs) return downloaded;
  if (!mine) return shipped;
  return version_less(*mine, *theirs) ? shipped : downloaded;
}

std::optional<fs::path> blocklist_data_file(const ShieldsFolders& folders, std::string_view name) {
  // Only plain names of the set: nothing that leads out of its folder.
  if (name.empty() || name.starts_with('.') || name.find('/') != std::string_view::npos) {
    return std::nullopt;
  }
  const auto active = active_blocklists_dir(folders);
  if (!active) return std::nullopt;
  if (fs::path p = *active / name; is_file(p)) return p;
  // The fallback works per file, so one lookup may be served by the download and another by the
  // shipped set. When the shipped set is already in force, this repeats the first look.
  if (const auto shipped = resource_blocklists_dir(folders)) {
    if (fs::path p = *shipped / name; is_file(p)) return p;
  }
  return std::nullopt;
}

}  // namespace qm::shields
