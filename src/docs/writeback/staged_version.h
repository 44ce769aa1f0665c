#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "platform/command_channel.h"
#include "util/atomic_write_pieces.h"
#include "util/crypto.h"
#include "util/result.h"

namespace qm::docs {

// A version written beside its file while its body was read, not yet in its place: a large
// version then costs no second pass over its bytes once it has arrived. The write-back puts it in
// place when its checks let the write go ahead; dropped, it goes and the file stays as it was.
struct StagedVersion {
  std::filesystem::path path;  // the file it is for
  util::PreparedWrite file;
  util::Sha256Digest sha256;  // of its bytes
};

struct ReceivedVersion {
  std::vector<std::uint8_t> bytes;
  std::optional<StagedVersion> staged;
};

// Reads a body with `read`, which hands on each piece as it goes, and writes it beside `target`
// meanwhile when there is one. A failure of that write only leaves the version unstaged (the
// write-back's own write then meets it); a failure of the read is the answer.
using BodyReader =
    std::function<util::Result<std::vector<std::uint8_t>>(const platform::BodyPieces&)>;
util::Result<ReceivedVersion> receive_version(const std::optional<std::filesystem::path>& target,
                                              const BodyReader& read);

}  // namespace qm::docs
