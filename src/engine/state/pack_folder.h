#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace qm::engine {

// The pack this build runs; its folder in the engine folder carries the name.
inline constexpr char kPackVersion[] = "26.04.4.2.1-1";
inline constexpr char kEngineFolder[] = "engine";
inline constexpr char kStagingSuffix[] = ".partial";
inline constexpr char kEngineLog[] = "engine.log";

// Installed: the folder holds the regular files "vmlinux", "initrd.gz", "rootfs.img" and
// "manifest.json" (tested in that order).
bool pack_files_present(const std::filesystem::path& pack_dir);

// Removes every folder in the engine folder but this version's and its download folders
// (names beginning with the version and a period); files stay; failures are ignored.
void remove_old_packs(const std::filesystem::path& engine_dir);

// The size of the installed pack from its stored manifest: the sizes of the top-level "files"
// list, else of the build's platform list; 0 when neither can be read.
std::uint64_t installed_bytes(const std::filesystem::path& pack_dir, std::string_view platform);

}  // namespace qm::engine
