/*
 * Keeps the mode in a small JSON file. Writers share one mutex, and store_engine_mode copies the
 * mode from the engine record only after taking it, so a slow earlier store cannot overwrite a
 * later mode.
 */
#include "engine/state/engine_settings.h"

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>

#include "util/atomic_write.h"
#include "util/read_file.h"

namespace qm::engine {

namespace {

// The one writer of the file: taken before the engine's lock, never inside it.
std::mutex& writer() {
  static std::mutex mutex;
  return mutex;
}

void write_locked(const std::filesystem::path& file, EngineMode mode) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  (void)util::atomic_write(file, "{\"mode\":\"" + std::string(mode_text(mode)) + "\"}");
}

}  // namespace

EngineMode read_engine_mode(const std::filesystem::path& file) {
  const auto bytes = util::read_file(file);
  if (!bytes) return EngineMode::ask;
  // With exceptions turned off, bad JSON gives a discarded value, which is not an object and so
  // leads to ask.
  const auto value = nlohmann::json::parse(*bytes, nullptr, false);
  if (!value.is_object()) return EngineMode::ask;
  const auto mode = value.find("mode");
  if (mode == value.end() || !mode->is_string()) return EngineMode::ask;
  return parse_mode(mode->get_ref<const std::string&>()).value_or(EngineMode::ask);
}

void write_engine_mode(const std::filesystem::path& file, EngineMode mode) {
  std::lock_guard lock(writer());
  write_locked(file, mode);
}

void store_engine_mode(Engine& engine, const std::filesystem::path& file) {
  std::lock_guard lock(writer());
  EngineMode mode;
  {
    // Held only for the copy, so the file write does not hold up users of the engine record.
    std::lock_guard engine_lock(engine.mu);
    mode = engine.mode;
  }
  write_locked(file, mode);
}

}  // namespace qm::engine
