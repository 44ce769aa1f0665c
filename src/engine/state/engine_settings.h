#pragma once

#include <filesystem>

#include "engine/state/engine_record.h"
#include "engine/state/engine_types.h"

namespace qm::engine {

inline constexpr char kSettingsFile[] = "docs-engine.json";

// The mode stored in the file; ask for anything missing, unreadable or unknown.
EngineMode read_engine_mode(const std::filesystem::path& file);
// {"mode":"local"}, written through a temporary file and a rename (its folder made when
// missing), one writer at a time, so a reader never sees half a file; failures are ignored.
void write_engine_mode(const std::filesystem::path& file, EngineMode mode);
// Writes the engine's mode as it is when the write begins: of two threads that change the mode
// and store it, the file ends with the later change.
void store_engine_mode(Engine& engine, const std::filesystem::path& file);

}  // namespace qm::engine
