#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::engine {

// How files from disk are opened: offer the pack, the local engine, or the service.
enum class EngineMode { ask, local, server };

std::string_view mode_text(EngineMode mode);
// Nothing for any text but the three modes.
std::optional<EngineMode> parse_mode(std::string_view text);

// The pack's install state.
struct PackStatus {
  enum class State { missing, downloading, verifying, installed, error, unsupported };
  State state = State::missing;
  std::uint64_t done = 0;   // downloading
  std::uint64_t total = 0;  // downloading; 0 while not known
  std::string message;      // error, unsupported

  static PackStatus missing() { return {}; }
  static PackStatus downloading(std::uint64_t done, std::uint64_t total) {
    return {State::downloading, done, total, {}};
  }
  static PackStatus verifying() { return {State::verifying, 0, 0, {}}; }
  static PackStatus installed() { return {State::installed, 0, 0, {}}; }
  static PackStatus error(std::string message) { return {State::error, 0, 0, std::move(message)}; }
  static PackStatus unsupported(std::string message) {
    return {State::unsupported, 0, 0, std::move(message)};
  }
  bool operator==(const PackStatus&) const = default;
};

// The object form, "state" first and then the variant's own members.
std::string pack_status_json(const PackStatus& status);

// The engine process.
struct EngineRun {
  enum class State { stopped, starting, ready, failed };
  State state = State::stopped;
  std::uint16_t port = 0;  // ready
  std::string message;     // failed
  bool operator==(const EngineRun&) const = default;
};

std::string_view run_text(EngineRun::State state);

}  // namespace qm::engine
