/*
 * Builds the table that ties a command name to one ShellCommands body, the thread it runs on and
 * the closure that runs it. A closure reads its arguments from the Invocation, if it has any, then
 * checks the calling page or window, then calls the body and hands the returned Answer to the
 * call's resolver. A step that fails ends the closure before the body runs. The closures hold the
 * ShellCommands object by reference, so they all share it and must not outlive it.
 */
#include "shell/commands/command_table.h"

#include "core/commands/arg_reader.h"
#include "core/commands/caller_checks.h"
#include "core/window_labels.h"
#include "shell/commands/shell_commands.h"

namespace qm::shell {
namespace {

using core::Answer;
using core::ArgReader;
using core::args_ok;
using core::Caller;
using core::caller_ok;
using core::check_service_page;
using core::CommandRow;
using core::CommandThread;
using core::Invocation;
using core::require_window;

// Takes the Answer by value so that the result of a body can be moved straight into the resolver.
// The closures below reach it only after their checks have passed, and at most once per call.
void answer(Invocation& call, Answer a) {
  call.resolver.answer(std::move(a));
}

// Commands without arguments: the caller check (a service page, in the window `label` when one
// is named), then the body.
template <Answer (ShellCommands::*Body)(const Caller&)>
CommandRow plain(ShellCommands& s, std::string name, std::string_view label) {
  // The closure keeps `label` as a view, not a copy, so its characters must live as long as the
  // row: pass a literal or a constant, never a temporary string. `name` is moved into the row
  // instead.
  return {std::move(name), CommandThread::ui, [&s, label](Invocation& c) {
            const auto checked =
                label.empty() ? check_service_page(c.caller) : require_window(c.caller, label);
            // The member pointer names a virtual method, so the call lands in the override of
            // whatever object stands behind `s`, UnavailableShellCommands included.
            if (caller_ok(c, checked)) answer(c, (s.*Body)(c.caller));
          }};
}

}  // namespace

std::vector<CommandRow> command_rows(ShellCommands& s) {
  std::vector<CommandRow> rows;
  rows.push_back(plain<&ShellCommands::desktop_info>(s, "desktop_info", ""));
  rows.push_back(plain<&ShellCommands::print_page>(s, "print_page", core::kMainWindow));
  rows.push_back(plain<&ShellCommands::hide_quick>(s, "hide_quick", core::kQuickWindow));
  rows.push_back(plain<&ShellCommands::windows_list>(s, "windows_list", core::kMainWindow));

  rows.push_back({"notify_native", CommandThread::ui, [&s](Invocation& c) {
                    ArgReader a(c);
                    std::uint32_t id = 0;
                    std::string title, body;
                    std::optional<std::string> tag;
                    // The reads are joined with &&, so they stop at the first failure: with a good
                    // `id` and a bad `title`, `body` and `tag` are not read at all. The closure
                    // then returns without an answer of its own and relies on args_ok for it.
                    if (!args_ok(c, a,
                                 a.u32("id", id) && a.text("title", title) &&
                                     a.text("body", body) && a.optional_text("tag", tag))) {
                      return;
                    }
                    // The caller is checked after the arguments, so a call that is wrong in both
                    // is turned down for its arguments.
                    if (caller_ok(c, require_window(c.caller, core::kMainWindow))) {
                      answer(c, s.notify_native(c.caller, id, title, body, tag));
                    }
                  }});
  rows.push_back({"open_in_main", CommandThread::ui, [&s](Invocation& c) {
                    ArgReader a(c);
                    std::string path;
                    if (!args_ok(c, a, a.text("path", path))) return;
                    // Besides hide_quick this is the one row that expects the quick window; the
                    // main window is refused here.
                    if (caller_ok(c, require_window(c.caller, core::kQuickWindow)))
                      answer(c, s.open_in_main(c.caller, path));
                  }});
  rows.push_back({"open_external", CommandThread::ui, [&s](Invocation& c) {
                    ArgReader a(c);
                    std::string url;
                    if (!args_ok(c, a, a.text("url", url))) return;
                    // No window label is given, so this command, unlike those with require_window,
                    // is not tied to one window.
                    if (caller_ok(c, check_service_page(c.caller)))
                      answer(c, s.open_external(c.caller, url));
                  }});
  rows.push_back({"set_badge_part", CommandThread::ui, [&s](Invocation& c) {
                    ArgReader a(c);
                    std::string source;
                    std::uint32_t count = 0;
                    // `count` is unsigned, so zero is an ordinary value here and its meaning is
                    // left to the body.
                    if (!args_ok(c, a, a.text("source", source) && a.u32("count", count))) return;
                    if (caller_ok(c, require_window(c.caller, core::kMainWindow))) {
                      answer(c, s.set_badge_part(c.caller, source, count));
                    }
                  }});
  rows.push_back({"set_badge_count", CommandThread::ui, [&s](Invocation& c) {
                    ArgReader a(c);
                    std::uint32_t count = 0;
                    if (!args_ok(c, a, a.u32("count", count))) return;
                    if (caller_ok(c, require_window(c.caller, core::kMainWindow))) {
                      answer(c, s.set_badge_count(c.caller, count));
                    }
                  }});
  rows.push_back({"report_zorv_number", CommandThread::ui, [&s](Invocation& c) {
                    ArgReader a(c);
                    std::string display;
                    if (!args_ok(c, a, a.text("display", display))) return;
                    if (caller_ok(c, require_window(c.caller, core::kMainWindow))) {
                      answer(c, s.report_zorv_number(c.caller, display));
                    }
                  }});
  rows.push_back(
      {"open_document", CommandThread::ui, [&s](Invocation& c) {
         ArgReader a(c);
         std::string kind, id, name;
         // All three are required reads. Their contents are not judged here, so `kind` may reach
         // the body as a text it does not know.
         if (!args_ok(c, a, a.text("kind", kind) && a.text("id", id) && a.text("name", name))) {
           return;
         }
         if (caller_ok(c, require_window(c.caller, core::kMainWindow))) {
           answer(c, s.open_document(c.caller, kind, id, name));
         }
       }});
  rows.push_back({"open_browser", CommandThread::ui, [&s](Invocation& c) {
                    ArgReader a(c);
                    // Stays an optional up to the body, which can then tell a value that was not
                    // given from an explicit false.
                    std::optional<bool> private_window;
                    std::optional<std::string> url;
                    if (!args_ok(c, a,
                                 a.optional_boolean("private", private_window) &&
                                     a.optional_text("url", url))) {
                      return;
                    }
                    if (caller_ok(c, require_window(c.caller, core::kMainWindow))) {
                      answer(c, s.open_browser(c.caller, private_window, url));
                    }
                  }});
  rows.push_back({"windows_focus", CommandThread::ui, [&s](Invocation& c) {
                    ArgReader a(c);
                    std::string id;
                    if (!args_ok(c, a, a.text("id", id))) return;
                    if (caller_ok(c, require_window(c.caller, core::kMainWindow)))
                      answer(c, s.windows_focus(c.caller, id));
                  }});

  // The secure store waits on the keyring (a locked one waits for the person), so its bodies run
  // on the blocking pool: arguments, caller check, then the store.
  rows.push_back({"secure_get", CommandThread::blocking, [&s](Invocation& c) {
                    ArgReader a(c);
                    std::string key;
                    if (!args_ok(c, a, a.text("key", key))) return;
                    // This check runs on the pool thread too, using the caller carried in the
                    // Invocation. The store bodies get no Caller, so nothing after this point can
                    // check it.
                    if (caller_ok(c, require_window(c.caller, core::kMainWindow)))
                      answer(c, s.secure_get(key));
                  }});
  rows.push_back({"secure_set", CommandThread::blocking, [&s](Invocation& c) {
                    ArgReader a(c);
                    std::string key, value;
                    if (!args_ok(c, a, a.text("key", key) && a.text("value", value))) return;
                    if (caller_ok(c, require_window(c.caller, core::kMainWindow)))
                      answer(c, s.secure_set(key, value));
                  }});
  rows.push_back({"secure_delete", CommandThread::blocking, [&s](Invocation& c) {
                    ArgReader a(c);
                    std::string key;
                    if (!args_ok(c, a, a.text("key", key))) return;
                    if (caller_ok(c, require_window(c.caller, core::kMainWindow)))
                      answer(c, s.secure_delete(key));
                  }});
  // By now each of the 16 ShellCommands bodies has exactly one row. The rows stand in the order of
  // the calls above; nothing here sorts them or looks for a repeated name.
  return rows;
}

}  // namespace qm::shell
