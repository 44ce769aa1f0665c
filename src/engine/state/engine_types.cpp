/*
 * Gives the engine's enums and the pack status their text forms. parse_mode searches the names
 * that mode_text returns, so reading and writing a mode cannot disagree. Each switch leaves one
 * state to the return after it, which also serves as the fallback.
 */
#include "engine/state/engine_types.h"
#include "util/json_text.h"

#include <nlohmann/json.hpp>

namespace qm::engine {

std::string_view mode_text(EngineMode mode) {
  switch (mode) {
    case EngineMode::local:
      return "local";
    case EngineMode::server:
      return "server";
    case EngineMode::ask:
      break;
  }
  return "ask";
}

std::optional<EngineMode> parse_mode(std::string_view text) {
  // This list must name each mode: one left out would still be written by mode_text but not be
  // recognized when read back.
  for (EngineMode m : {EngineMode::ask, EngineMode::local, EngineMode::server})
    if (mode_text(m) == text) return m;
  return std::nullopt;
}

std::string pack_status_json(const PackStatus& s) {
  // Built by hand: "state" must come first, and the library's objects sort their keys.
  const auto text = [](const std::string& t) { return util::json_text(nlohmann::json(t)); };
  // Only the messages are free text and need escaping. A download with done 5 and total 10 gives
  // {"state":"downloading","done":5,"total":10}.
  switch (s.state) {
    case PackStatus::State::downloading:
      return R"({"state":"downloading","done":)" + std::to_string(s.done) +
             ",\"total\":" + std::to_string(s.total) + "}";
    case PackStatus::State::verifying:
      return R"({"state":"verifying"})";
    case PackStatus::State::installed:
      return R"({"state":"installed"})";
    case PackStatus::State::error:
      return R"({"state":"error","message":)" + text(s.message) + "}";
    case PackStatus::State::unsupported:
      return R"({"state":"unsupported","message":)" + text(s.message) + "}";
    case PackStatus::State::missing:
      break;
  }
  return R"({"state":"missing"})";
}

std::string_view run_text(EngineRun::State state) {
  switch (state) {
    case EngineRun::State::starting:
      return "starting";
    case EngineRun::State::ready:
      return "ready";
    case EngineRun::State::failed:
      return "failed";
    case EngineRun::State::stopped:
      break;
  }
  return "stopped";
}

}  // namespace qm::engine
