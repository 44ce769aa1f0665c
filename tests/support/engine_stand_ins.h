#pragma once

#include <string>

#include "engine/api/doc_routes.h"
#include "engine/api/engine_runtime.h"
#include "engine/engine_commands.h"

namespace qm::testing {

// The engine's faces for tests of other subsystems, answering as a build without a pack does:
// every document goes to the server, no engine process ever runs, the pack window's commands
// check their caller and answer "unavailable".
class InterimDocEngine final : public engine::DocEngine {
 public:
  engine::DocRoute doc_route() override { return engine::DocRoute::server; }
  bool pack_installed() override { return pack; }
  std::string engine_status_json() override { return "null"; }
  void start_pack_install() override {}
  void acquire_engine() override {}
  void release_engine() override {}
  void choose_mode(bool) override {}
  void open_pack_window() override {}
  bool pack = false;  // a test may say the pack is installed
};

class PlaceholderEngineRuntime : public engine::EngineRuntime {
 public:
  void engine_init(core::App&) override {}
  void stop_engine(core::App&) override {}
};

class UnavailableEngineCommands : public engine::EngineCommands {
 public:
  util::Status check_enginepack_caller(const core::Caller& caller) override {
    return engine::check_enginepack_caller(caller);
  }
  core::Answer engine_status_answer() override { return core::Answer::error(core::kUnavailable); }
  void close_pack_window() override {}
  void cancel_download() override {}
  void start_pack_remove() override {}
  void ask_pack_remove() override {}
  void start_pack_install() override {}
  bool pack_installed() override { return false; }
  void set_engine_mode(engine::EngineMode) override {}
};

}  // namespace qm::testing
