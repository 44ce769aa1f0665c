#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "util/result.h"

namespace qm::util {

// Replaces the file at `path` with `bytes` so that readers see the old or the new content, never
// a mix: the bytes go to a new temporary file beside the target (".~NAME.qm-XXXXXXXX.tmp"), are
// flushed to the storage device and renamed over the target. The new file keeps the old one's
// permission bits; a target the user may not write is left alone, and so is a symbolic link (it
// is refused, never written through; a hard link's other names keep the old content). The error
// is the system's text.
Status atomic_write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
Status atomic_write(const std::filesystem::path& path, std::string_view bytes);

// Removes the temporaries that writes of `path` left when the process was killed between writing
// and renaming. Only for a start-up, before anything writes `path` again: a write in progress
// would lose its temporary. Failures are ignored.
void remove_stale_temporaries(const std::filesystem::path& path);

// A test's hook into every write: called with the target just before the rename and just after
// it, so that a test can end its process between two files exactly. None by default.
enum class WriteStage { before_rename, after_rename };
using AtomicWriteFault = void (*)(const std::filesystem::path& target, WriteStage stage);
void set_atomic_write_fault(AtomicWriteFault fault);

// Whether the file's name is that of a temporary of `atomic_write` (of any target).
bool is_atomic_write_temporary(const std::filesystem::path& file);

}  // namespace qm::util
