#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "util/result.h"

namespace qm::platform::native {

// Unpacks a gzip-compressed tar archive held in memory into the existing folder `into`. The
// archive is outside input: every entry must stay inside the folder (no absolute names, no "..",
// nothing written through a link, no link that points outside), and only folders, regular files
// and symbolic links are taken. Answers an empty text, or the error text of the first refusal;
// on failure the folder may hold part of the archive.
std::string unpack_tarball(std::span<const std::uint8_t> archive,
                           const std::filesystem::path& into);

// The bytes the archive's files take once unpacked: the sizes their heads give, added up. Fails
// as soon as the sum passes `limit` (nothing after that head is read), or when the archive
// cannot be read.
util::Result<std::uint64_t> unpacked_size(std::span<const std::uint8_t> archive,
                                          std::uint64_t limit);

}  // namespace qm::platform::native
