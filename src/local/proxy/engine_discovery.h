#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qm::local {

// The path of the engine's editor page, from its discovery answer's first urlsrc: from
// "/docs/browser/" up to the query. Found once, kept for the process; a failure is not kept.
// Its lock is never held while the engine is asked. Any thread.
class EngineDiscovery {
 public:
  explicit EngineDiscovery(std::uint16_t host_port) : host_port_(host_port) {}
  std::optional<std::string> editor_path(std::uint16_t engine_port);

 private:
  const std::uint16_t host_port_;
  std::mutex mutex_;
  std::optional<std::string> path_;
};

// The path in a discovery answer's body, or none.
std::optional<std::string> discovery_path(std::string_view body);

}  // namespace qm::local
