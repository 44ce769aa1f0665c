#pragma once

#include "core/commands/invocation.h"
#include "engine/state/engine_types.h"
#include "util/result.h"

namespace qm::engine {

// What the offline editing pack offers the engine pack window's commands. Called on the UI
// thread. Operations answer nothing on success or an error text.
class EngineCommands {
 public:
  virtual ~EngineCommands() = default;
  // Succeeds when the caller is the "enginepack" web view showing a page of the app origin;
  // otherwise "forbidden".
  virtual util::Status check_enginepack_caller(const core::Caller& caller) = 0;
  // The engine status object {"version","platform","mode","install","installed_bytes","running",
  // "error"}, or an error.
  virtual core::Answer engine_status_answer() = 0;
  // Closes the "enginepack" window when it exists; failures are ignored.
  virtual void close_pack_window() = 0;
  // Sets the download-cancel flag under the engine mutex.
  virtual void cancel_download() = 0;
  virtual void start_pack_remove() = 0;
  // Asks the user in a dialog over the pack window, and removes the pack when they confirm.
  virtual void ask_pack_remove() = 0;
  virtual void start_pack_install() = 0;
  virtual bool pack_installed() = 0;
  virtual void set_engine_mode(EngineMode mode) = 0;
};

// The pack window caller check: the "enginepack" web view showing a page of the app origin.
util::Status check_enginepack_caller(const core::Caller& caller);

}  // namespace qm::engine
