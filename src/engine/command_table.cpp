/*
 * Answers the pack window's two commands by handing them to EngineCommands on the UI thread. An
 * action is looked up by name in a table, run, and answered with the engine status as it stands
 * afterwards; a status request skips the table. Both check the caller before they touch the
 * engine.
 */
#include "engine/command_table.h"

#include "core/commands/arg_reader.h"
#include "engine/engine_commands.h"

namespace qm::engine {
namespace {

using core::Answer;
using core::CommandThread;
using core::Invocation;

// The pack window's actions, each by its name.
struct PackAction {
  const char* name;
  void (*run)(EngineCommands&);
};

// The lambdas capture nothing, so they convert to plain function pointers and the table can be
// constexpr. A new action needs only a row here.
constexpr PackAction kPackActions[] = {
    {"close", [](EngineCommands& e) { e.close_pack_window(); }},
    {"cancel", [](EngineCommands& e) { e.cancel_download(); }},
    {"remove", [](EngineCommands& e) { e.start_pack_remove(); }},
    {"ask_remove", [](EngineCommands& e) { e.ask_pack_remove(); }},
    {"install", [](EngineCommands& e) { e.start_pack_install(); }},
    {"use_local",
     [](EngineCommands& e) {
       // The mode changes at once only with a pack in place; otherwise the install is started and
       // the mode is left alone here.
       if (e.pack_installed()) {
         e.set_engine_mode(EngineMode::local);
       } else {
         e.start_pack_install();
       }
     }},
    {"use_server", [](EngineCommands& e) { e.set_engine_mode(EngineMode::server); }},
};

void engine_action(EngineCommands& e, Invocation& c) {
  core::ArgReader a(c);
  std::string action;
  if (!core::args_ok(c, a, a.text("action", action))) return;
  if (!core::caller_ok(c, e.check_enginepack_caller(c.caller))) return;
  for (const PackAction& row : kPackActions) {
    if (action != row.name) continue;
    row.run(e);
    // An install or removal goes on in the background, so this answer may show it still under way.
    c.resolver.answer(e.engine_status_answer());
    return;
  }
  c.resolver.answer(Answer::error("unknown action"));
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
