/*
 * Keeps the command rows sorted by name and sends each call to the thread its row asks for.
 * Registration checks a batch and re-sorts, lookup is a binary search that depends on that order,
 * and dispatch moves the call into a step that owns it until the body has run.
 */
#include "core/commands/registry.h"

#include <algorithm>
#include <memory>

#include "core/commands/arg_reader.h"

namespace qm::core {

util::Status CommandRegistry::add(std::vector<CommandRow> rows) {
  // The whole batch is checked before a row is moved, so a refusal leaves `rows_` unchanged. The
  // inner loop finds duplicates within the batch, which `find` cannot see yet.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].name.empty() || !rows[i].run) return util::fail("empty command row");
    if (find(rows[i].name)) return util::fail("command registered twice: " + rows[i].name);
    for (std::size_t k = 0; k < i; ++k) {
      if (rows[k].name == rows[i].name) {
        return util::fail("command registered twice: " + rows[i].name);
      }
    }
  }
  for (CommandRow& row : rows) rows_.push_back(std::move(row));
  std::sort(rows_.begin(), rows_.end(),
            [](const CommandRow& a, const CommandRow& b) { return a.name < b.name; });
  return {};
}

const CommandRow* CommandRegistry::find(std::string_view name) const {
  const auto it =
      std::lower_bound(rows_.begin(), rows_.end(), name,
                       [](const CommandRow& r, std::string_view n) { return r.name < n; });
  return it != rows_.end() && it->name == name ? &*it : nullptr;
}

bool CommandRegistry::invoke_handler(Invocation& call) {
  const CommandRow* row = find(call.command);
  if (!row) return false;
  // The whole call moves into the step that runs the body, wherever that is.
  auto owned = std::make_shared<Invocation>(std::move(call));
  // The call is shared because std::function needs a copyable target and Invocation can only be
  // moved. `row` points into `rows_`, so adding rows while a step is pending would leave it
  // dangling or on another row.
  auto step = [row, owned] { row->run(*owned); };
  switch (row->thread) {
    case CommandThread::ui:
      // Calls arrive on the UI thread, where this runs at once; should one arrive elsewhere,
      // its body still runs on the UI thread.
      executor_.run_on_ui(std::move(step));
      break;
    case CommandThread::task:
      executor_.spawn_task(std::move(step));
      break;
    case CommandThread::blocking:
      executor_.spawn_blocking(std::move(step));
      break;
  }
  return true;
}

std::vector<std::string> CommandRegistry::command_names() const {
  std::vector<std::string> out;
  out.reserve(rows_.size());
  for (const CommandRow& r : rows_) out.push_back(r.name);
  return out;
}

std::optional<CommandThread> CommandRegistry::thread_of(std::string_view name) const {
  const CommandRow* row = find(name);
  if (!row) return std::nullopt;
  return row->thread;
}

// On false the call is already answered, so the body should just return.
bool args_ok(Invocation& call, const ArgReader& args, bool ok) {
  if (!ok) call.resolver.answer(Answer::error(args.error()));
  return ok;
}

bool caller_ok(Invocation& call, const util::Status& checked) {
  if (!checked) call.resolver.answer(Answer::error(checked.error()));
  return checked.ok();
}

}  // namespace qm::core
