#pragma once

#include <filesystem>

#include "engine/state/engine_types.h"

namespace qm::engine {

inline constexpr char kSettingsFile[] = "docs-engine.json";

// The mode stored in the file; ask for anything missing, unreadable or unknown.
EngineMode read_engine_mode(const std::filesystem::path& file);
// {"mode":"local"}, written straight over the file (its folder made when missing); failures
// are ignored.
void write_engine_mode(const std::filesystem::path& file, EngineMode mode);

}  // namespace qm::engine
