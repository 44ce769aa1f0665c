#include "engine/state/engine_settings.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>

#include "util/read_file.h"

namespace qm::engine {

EngineMode read_engine_mode(const std::filesystem::path& file) {
  const auto bytes = util::read_file(file);
  if (!bytes) return EngineMode::ask;
  const auto value = nlohmann::json::parse(*bytes, nullptr, false);
  if (!value.is_object()) return EngineMode::ask;
  const auto mode = value.find("mode");
  if (mode == value.end() || !mode->is_string()) return EngineMode::ask;
  return parse_mode(mode->get_ref<const std::string&>()).value_or(EngineMode::ask);
}

void write_engine_mode(const std::filesystem::path& file, EngineMode mode) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << "{\"mode\":\"" << mode_text(mode) << "\"}";
}

}  // namespace qm::engine
