#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace qm::platform::native {

// Unpacks a gzip-compressed tar archive held in memory into the existing folder `into`. The
// archive is outside input: every entry must stay inside the folder (no absolute names, no "..",
// nothing written through a link, no link that points outside), and only folders, regular files
// and symbolic links are taken. Answers an empty text, or the error text of the first refusal;
// on failure the folder may hold part of the archive.
std::string unpack_tarball(std::span<const std::uint8_t> archive,
                           const std::filesystem::path& into);

}  // namespace qm::platform::native
