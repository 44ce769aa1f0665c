#pragma once

#include "config/permissions.h"
#include "core/app.h"
#include "core/commands/executor.h"
#include "core/commands/registry.h"
#include "platform/command_channel.h"

namespace qm::app {

// The command registry's executor: the UI thread's loop and the process-wide worker pools.
class AppExecutor final : public core::Executor {
 public:
  explicit AppExecutor(core::App& app) : app_(app) {}
  void run_on_ui(std::function<void()> fn) override;
  void spawn_task(std::function<void()> fn) override;
  void spawn_blocking(std::function<void()> fn) override;

 private:
  core::App& app_;
};

// The channel's call as the commands read it: labels and URL as the backend recorded them; the
// page's reply carries the one answer.
core::Invocation from_channel(platform::PageCall call, platform::Reply reply);

// Every page call goes through the permission table, then the command registry.
void connect_command_channel(core::App& app, const config::AccessTable& table,
                             core::CommandRegistry& registry);

// The app origin: the embedded files with their page policy. False when the scheme is taken.
bool register_app_scheme(core::App& app);

}  // namespace qm::app
