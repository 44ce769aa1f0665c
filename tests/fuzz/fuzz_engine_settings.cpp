// "docs-engine.json" may hold anything: reading it gives one of the three modes, and a mode
// written and read again is the same mode.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/state/engine_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("qm-fuzz-engine-" + std::to_string(::getpid()) + ".json");
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const qm::engine::EngineMode mode = qm::engine::read_engine_mode(file);
  qm::engine::write_engine_mode(file, mode);
  if (qm::engine::read_engine_mode(file) != mode) std::abort();
  return 0;
}
