#pragma once

#include "config/permissions.h"
#include "platform/command_channel.h"
#include "shell/app.h"
#include "shell/dispatcher.h"
#include "shell/executor.h"

namespace qm::shell {

// The dispatcher's executor: the UI thread's loop and the process-wide worker pool.
class AppExecutor final : public Executor {
 public:
  explicit AppExecutor(App& app) : app_(app) {}
  void run_on_ui(std::function<void()> fn) override;
  void spawn_task(std::function<void()> fn) override;

 private:
  App& app_;
};

// The channel's call as the shell reads it: labels and URL as the backend recorded them; the
// platform's responder carries the one answer.
Invocation from_channel(platform::Invocation call, platform::Responder reply);

// Every page call goes through the permission table, then the dispatcher.
void connect_command_channel(App& app, const config::AccessTable& table, Dispatcher& dispatcher);

// The app origin: the embedded files with their page policy. False when the scheme is taken.
bool register_app_scheme(App& app);

}  // namespace qm::shell
