#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands/executor.h"
#include "core/commands/invocation.h"
#include "util/result.h"

namespace qm::core {

// Where a command's body runs: on the UI thread; as a short task on the worker pool; or on the
// blocking pool, for bodies that may wait (the keyring, the browser's UI waits, the network).
enum class CommandThread { ui, task, blocking };

// One command of a subsystem: its name, its thread and the body, which reads the arguments,
// checks the caller and answers the call exactly once (now or later).
struct CommandRow {
  std::string name;
  CommandThread thread = CommandThread::ui;
  std::function<void(Invocation&)> run;
};

// Routes the page commands to the rows the subsystems registered; knows no subsystem itself.
// Rows are added at start-up on the UI thread, before the first call arrives.
class CommandRegistry {
 public:
  explicit CommandRegistry(Executor& executor) : executor_(executor) {}

  // Adds the rows; refuses (adding none) a name that is empty or already taken.
  util::Status add(std::vector<CommandRow> rows);

  // Takes the call (and answers it, now or later) when its name is a registered one, compared
  // byte for byte; otherwise leaves it untouched and answers false. Called on the UI thread for
  // every call that the permission table let through.
  bool invoke_handler(Invocation& call);

  // The registered names, sorted.
  std::vector<std::string> command_names() const;
  // Where the named command runs; nothing for an unknown name.
  std::optional<CommandThread> thread_of(std::string_view name) const;

 private:
  const CommandRow* find(std::string_view name) const;

  Executor& executor_;
  std::vector<CommandRow> rows_;  // sorted by name
};

// Helpers for the subsystems' command tables.
// Answers the call with the argument reader's error when `ok` is false; answers `ok`.
class ArgReader;
bool args_ok(Invocation& call, const ArgReader& args, bool ok);
// Answers the call with the refusal when the check failed; true when it passed.
bool caller_ok(Invocation& call, const util::Status& checked);

}  // namespace qm::core
