#include "engine/command_table.h"

#include "core/commands/arg_reader.h"
#include "engine/engine_commands.h"

namespace qm::engine {
namespace {

using core::Answer;
using core::CommandThread;
using core::Invocation;

void engine_action(EngineCommands& e, Invocation& c) {
  core::ArgReader a(c);
  std::string action;
  if (!core::args_ok(c, a, a.text("action", action))) return;
  if (!core::caller_ok(c, e.check_enginepack_caller(c.caller))) return;
  if (action == "close") {
    e.close_pack_window();
  } else if (action == "cancel") {
    e.cancel_download();
  } else if (action == "remove") {
    e.start_pack_remove();
  } else if (action == "install") {
    e.start_pack_install();
  } else if (action == "use_local") {
    if (e.pack_installed()) {
      e.set_engine_mode(EngineMode::local);
    } else {
      e.start_pack_install();
    }
  } else if (action == "use_server") {
    e.set_engine_mode(EngineMode::server);
  } else {
    c.resolver.answer(Answer::error("unknown action"));
    return;
  }
  c.resolver.answer(e.engine_status_answer());
}

}  // namespace

std::vector<core::CommandRow> command_rows(EngineCommands& e) {
  std::vector<core::CommandRow> rows;
  rows.push_back(
      {"engine_action", CommandThread::ui, [&e](Invocation& c) { engine_action(e, c); }});
  rows.push_back({"engine_status", CommandThread::ui, [&e](Invocation& c) {
                    if (core::caller_ok(c, e.check_enginepack_caller(c.caller))) {
                      c.resolver.answer(e.engine_status_answer());
                    }
                  }});
  return rows;
}

}  // namespace qm::engine
