#include "shell/windows/bridge_script.h"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "build_settings.h"

namespace qm::config::embedded {
extern const std::uint8_t kBridgeJs[];
extern const std::size_t kBridgeJsSize;
}  // namespace qm::config::embedded

namespace qm::shell {

namespace {

// Replaces the quoted placeholder by the value as a script string literal.
void fill(std::string& script, std::string_view token, std::string_view value) {
  const std::string quoted = "'" + std::string(token) + "'";
  const std::size_t at = script.find(quoted);
  if (at == std::string::npos) return;
  script.replace(at, quoted.size(), nlohmann::json(std::string(value)).dump());
}

}  // namespace

std::string bridge_script(std::string_view version, std::string_view window_name) {
  std::string script(reinterpret_cast<const char*>(config::embedded::kBridgeJs),
                     config::embedded::kBridgeJsSize);
  fill(script, "__VERSION__", version);
  fill(script, "__PLATFORM__", "linux");
  fill(script, "__WINDOW__", window_name);
  fill(script, "__SERVICE_HOST__", build::kServiceHost);
  return script;
}

}  // namespace qm::shell
