#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "util/result.h"

namespace qm::util {

// Hands one piece of the new content to the file being written.
using PieceWriter = std::function<Status(std::span<const std::uint8_t>)>;

// New content for a file, written beside it and flushed to the storage device as
// `atomic_write` does, but not yet in its place: `commit` renames it over the target. Dropped
// without a commit, the temporary file goes and the target stays as it was.
class PreparedWrite {
 public:
  PreparedWrite(std::filesystem::path target, std::filesystem::path temp)
      : target_(std::move(target)), temp_(std::move(temp)) {}
  PreparedWrite(PreparedWrite&& other) noexcept;
  PreparedWrite& operator=(PreparedWrite&&) = delete;
  PreparedWrite(const PreparedWrite&) = delete;
  PreparedWrite& operator=(const PreparedWrite&) = delete;
  ~PreparedWrite();

  // Once. The error is the system's text.
  Status commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;  // empty once committed or moved from
};

// `produce` hands each piece of the content to the writer it is given, so that a large file is
// never held whole. A failure `produce` answers (its own or a write's) is the answer, and nothing
// is left behind.
Result<PreparedWrite> prepare_write(const std::filesystem::path& path,
                                    const std::function<Status(const PieceWriter&)>& produce);

// prepare_write, then commit.
Status atomic_write_pieces(const std::filesystem::path& path,
                           const std::function<Status(const PieceWriter&)>& produce);

}  // namespace qm::util
