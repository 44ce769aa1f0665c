#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace qm::engine {

inline constexpr std::size_t kManifestLimit = 1024 * 1024;
inline constexpr std::size_t kSignatureLimit = 64 * 1024;
inline constexpr std::uint64_t kPackSizeLimit = 4ull * 1024 * 1024 * 1024;

inline constexpr char kManifestInvalid[] = "The pack manifest is invalid.";

struct PackFile {
  std::string name;
  std::uint64_t size = 0;
  std::string sha256;
};

struct Manifest {
  std::string version;
  std::map<std::string, std::vector<PackFile>> platforms;
};

// Every listed member present with its type, or kManifestInvalid; members the pack does not
// use are ignored.
util::Result<Manifest> parse_manifest(std::string_view bytes);

// A name the staging folder can hold as one file of its own: not empty, at most 255 bytes, no
// "/", backslash, "..", NUL or control character, not beginning with ".".
bool pack_file_name_ok(std::string_view name);

}  // namespace qm::engine
