#include "browser/commands/command_table.h"

#include "browser/commands/browser_commands.h"
#include "core/commands/arg_reader.h"

namespace qm::browser {
namespace {

using core::Answer;
using core::CommandRow;
using core::Invocation;

// Both may wait up to 10 s for the UI thread, so they run on the blocking pool; each makes its
// own caller check.
template <Answer (BrowserCommands::*Body)(const core::Caller&, const std::string&,
                                          const std::string&)>
CommandRow op_command(BrowserCommands& b, std::string name) {
  return {std::move(name), core::CommandThread::blocking, [&b](Invocation& c) {
            core::ArgReader a(c);
            std::string op, args;
            if (!core::args_ok(c, a, a.text("op", op) && a.any_json("args", args))) return;
            c.resolver.answer((b.*Body)(c.caller, op, args));
          }};
}

}  // namespace

std::vector<CommandRow> command_rows(BrowserCommands& b) {
  std::vector<CommandRow> rows;
  rows.push_back(op_command<&BrowserCommands::browser_chrome>(b, "browser_chrome"));
  rows.push_back(op_command<&BrowserCommands::browser_page>(b, "browser_page"));
  return rows;
}

}  // namespace qm::browser
