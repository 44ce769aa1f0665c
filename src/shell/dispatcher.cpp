/*
 * Turns a named call into a run of the matching handler on the right thread.
 * Dispatcher::invoke_handler finds the name by binary search in a table fixed at compile time,
 * then runs the handler on the UI thread or lets it move the call to the worker pool. Handlers
 * read the arguments, check the caller or pass it to the body, and send the body's result through
 * the call's resolver; the docs and offline tasks give the whole call away, answer included.
 * Handlers keep no state of their own: they share the subsystems in CommandServices, which must
 * outlive queued work.
 */
#include "shell/dispatcher.h"

#include <algorithm>
#include <array>
#include <memory>

#include "browser/browser_service.h"
#include "docs/docs_service.h"
#include "engine/engine_service.h"
#include "offline/offline_service.h"
#include "shell/caller_checks.h"
#include "shell/command_args.h"
#include "shell/shell_commands.h"

namespace qm::shell {
namespace {

using Handler = void (*)(Executor&, CommandServices&, Invocation&);

// `run` is a bare function pointer, which lets the table be constexpr. `task` must agree with the
// handler: when true, `run` gets the caller's own Invocation at once and has to move it out
// through spawn before returning; when false, it works on the UI thread with an Invocation that
// the queued closure owns.
struct Command {
  std::string_view name;
  bool task;
  Handler run;
};

// Uses the resolver inside the call, so it must not be reached once that Invocation has been moved
// away. Each path through a handler gets here at most once.
void answer(Invocation& call, Answer a) {
  call.resolver.answer(std::move(a));
}

// Answers the argument error when a read failed; true when all reads succeeded.
bool args_ok(Invocation& call, const ArgReader& args, bool ok) {
  // `args` has to be a reference: the reads that yield `ok` run while the arguments of this
  // function are evaluated, in no fixed order, and a copy could be taken before they record their
  // error.
  if (!ok) answer(call, Answer::error(args.error()));
  return ok;
}

// A filled optional is the bad case here: it holds the refusal text, which becomes the error
// answer. An empty one lets the call through and gives true.
bool caller_ok(Invocation& call, const std::optional<std::string>& refusal) {
  if (refusal) answer(call, Answer::error(*refusal));
  return !refusal;
}

// Moves the whole call into a task on the worker pool.
void spawn(Executor& ex, Invocation& call, std::function<void(Invocation&)> body) {
  // std::function needs a copyable target, and the shared_ptr makes the closure copyable whatever
  // Invocation itself allows. The Invocation passed in is left moved-from, so a handler must
  // neither read it nor answer through it after spawn.
  auto owned = std::make_shared<Invocation>(std::move(call));
  ex.spawn_task([owned, body = std::move(body)] { body(*owned); });
}

// Shell commands without arguments: caller check, then the body.
template <Answer (ShellCommands::*Body)(const Caller&)>
void shell_plain(Executor&, CommandServices& s, Invocation& c, std::string_view window) {
  const auto refusal =
      window.empty() ? check_service_page(c.caller) : require_window(c.caller, window);
  if (caller_ok(c, refusal)) answer(c, (s.shell.*Body)(c.caller));
}

// The extra `window` parameter keeps shell_plain from matching Handler, so this and the next three
// functions are wrappers that fix the window and have the signature the table needs.
void desktop_info(Executor& ex, CommandServices& s, Invocation& c) {
  shell_plain<&ShellCommands::desktop_info>(ex, s, c, "");
}
void print_page(Executor& ex, CommandServices& s, Invocation& c) {
  shell_plain<&ShellCommands::print_page>(ex, s, c, "main");
}
void hide_quick(Executor& ex, CommandServices& s, Invocation& c) {
  shell_plain<&ShellCommands::hide_quick>(ex, s, c, "quick");
}
void windows_list(Executor& ex, CommandServices& s, Invocation& c) {
  shell_plain<&ShellCommands::windows_list>(ex, s, c, "main");
}

void notify_native(Executor&, CommandServices& s, Invocation& c) {
  ArgReader a(c);
  std::uint32_t id = 0;
  std::string title, body;
  std::optional<std::string> tag;
  // && stops at the first failed read, so the error answered belongs to that one: with a good `id`
  // and a bad `title`, `body` and `tag` are never read.
  if (!args_ok(c, a,
               a.u32("id", id) && a.text("title", title) && a.text("body", body) &&
                   a.optional_text("tag", tag))) {
    return;
  }
  // Comes after the reads, as in the other shell handlers that take arguments, so a call wrong in
  // both respects gets the argument error.
  if (caller_ok(c, require_window(c.caller, "main"))) {
    answer(c, s.shell.notify_native(c.caller, id, title, body, tag));
  }
}

void open_in_main(Executor&, CommandServices& s, Invocation& c) {
  ArgReader a(c);
  std::string path;
  if (!args_ok(c, a, a.text("path", path))) return;
  if (caller_ok(c, require_window(c.caller, "quick")))
    answer(c, s.shell.open_in_main(c.caller, path));
}

void open_external(Executor&, CommandServices& s, Invocation& c) {
  ArgReader a(c);
  std::string url;
  if (!args_ok(c, a, a.text("url", url))) return;
  if (caller_ok(c, check_service_page(c.caller))) answer(c, s.shell.open_external(c.caller, url));
}

void set_badge_part(Executor&, CommandServices& s, Invocation& c) {
  ArgReader a(c);
  std::string source;
  std::uint32_t count = 0;
  if (!args_ok(c, a, a.text("source", source) && a.u32("count", count))) return;
  if (caller_ok(c, require_window(c.caller, "main"))) {
    answer(c, s.shell.set_badge_part(c.caller, source, count));
  }
}

void set_badge_count(Executor&, CommandServices& s, Invocation& c) {
  ArgReader a(c);
  std::uint32_t count = 0;
  if (!args_ok(c, a, a.u32("count", count))) return;
  if (caller_ok(c, require_window(c.caller, "main"))) {
    answer(c, s.shell.set_badge_count(c.caller, count));
  }
}

void report_zorv_number(Executor&, CommandServices& s, Invocation& c) {
  ArgReader a(c);
  std::string display;
  if (!args_ok(c, a, a.text("display", display))) return;
  if (caller_ok(c, require_window(c.caller, "main"))) {
    answer(c, s.shell.report_zorv_number(c.caller, display));
  }
}

void open_document(Executor&, CommandServices& s, Invocation& c) {
  ArgReader a(c);
  std::string kind, id, name;
  if (!args_ok(c, a, a.text("kind", kind) && a.text("id", id) && a.text("name", name))) return;
  if (caller_ok(c, require_window(c.caller, "main"))) {
    answer(c, s.shell.open_document(c.caller, kind, id, name));
  }
}

void open_browser(Executor&, CommandServices& s, Invocation& c) {
  ArgReader a(c);
  std::optional<bool> private_window;
  std::optional<std::string> url;
  if (!args_ok(c, a,
               a.optional_boolean("private", private_window) && a.optional_text("url", url))) {
    return;
  }
  if (caller_ok(c, require_window(c.caller, "main"))) {
    answer(c, s.shell.open_browser(c.caller, private_window, url));
  }
}

void windows_focus(Executor&, CommandServices& s, Invocation& c) {
  ArgReader a(c);
  std::string id;
  if (!args_ok(c, a, a.text("id", id))) return;
  if (caller_ok(c, require_window(c.caller, "main")))
    answer(c, s.shell.windows_focus(c.caller, id));
}

// The secure store: the task reads its arguments, checks the caller, then runs the body.
void secure_get(Executor& ex, CommandServices& s, Invocation& call) {
  // `shell` binds to the ShellCommands object itself, not to `s`, so the task needs that object
  // alive but not the CommandServices struct. Inside, `c` is the call the task owns; the outer
  // `call` is moved-from by then.
  spawn(ex, call, [&shell = s.shell](Invocation& c) {
    ArgReader a(c);
    std::string key;
    if (!args_ok(c, a, a.text("key", key))) return;
    // Runs on the pool thread, where a wait for the keyring does not hold up the UI thread.
    if (caller_ok(c, require_window(c.caller, "main"))) answer(c, shell.secure_get(key));
  });
}

void secure_set(Executor& ex, CommandServices& s, Invocation& call) {
  spawn(ex, call, [&shell = s.shell](Invocation& c) {
    ArgReader a(c);
    std::string key, value;
    if (!args_ok(c, a, a.text("key", key) && a.text("value", value))) return;
    if (caller_ok(c, require_window(c.caller, "main"))) answer(c, shell.secure_set(key, value));
  });
}

void secure_delete(Executor& ex, CommandServices& s, Invocation& call) {
  spawn(ex, call, [&shell = s.shell](Invocation& c) {
    ArgReader a(c);
    std::string key;
    if (!args_ok(c, a, a.text("key", key))) return;
    if (caller_ok(c, require_window(c.caller, "main"))) answer(c, shell.secure_delete(key));
  });
}

template <Answer (browser::BrowserCommands::*Body)(const Caller&, const std::string&,
                                                   const std::string&)>
void browser_command(Executor& ex, CommandServices& s, Invocation& call) {
  // any_json fills a string, so the body receives `args` as text next to `op`. The caller is not
  // judged here but handed to the body with them.
  spawn(ex, call, [&browser = s.browser](Invocation& c) {
    ArgReader a(c);
    std::string op, args;
    if (!args_ok(c, a, a.text("op", op) && a.any_json("args", args))) return;
    answer(c, (browser.*Body)(c.caller, op, args));
  });
}

// Document commands on the UI thread: arguments here, the caller check in the body.
void doc_info(Executor&, CommandServices& s, Invocation& c) {
  ArgReader a(c);
  std::string handle;
  if (args_ok(c, a, a.text("handle", handle))) answer(c, s.docs.doc_info(c.caller, handle));
}

void doc_state(Executor&, CommandServices& s, Invocation& c) {
  ArgReader a(c);
  docs::DocStateUpdate u;
  // Only `handle` is a required read; the other six are optional, so a page may send any subset of
  // them. The keys are the page's spelling: `canWrite` fills `can_write`, and renaming the member
  // must leave the key alone. After a failed read `u` may be half filled, and it is dropped.
  if (!args_ok(c, a,
               a.text("handle", u.handle) && a.optional_boolean("loaded", u.loaded) &&
                   a.optional_boolean("modified", u.modified) &&
                   a.optional_boolean("online", u.online) && a.optional_u64("version", u.version) &&
                   a.optional_boolean("canWrite", u.can_write) &&
                   a.optional_text("name", u.name))) {
    return;
  }
  answer(c, s.docs.doc_state(c.caller, u));
}

void doc_saved(Executor&, CommandServices& s, Invocation& c) {
  ArgReader a(c);
  std::string handle;
  std::uint32_t req = 0;
  bool ok = false;
  std::optional<std::string> error;
  // `ok` is required and `error` optional, with no rule between them enforced here: an `ok` of
  // true together with an `error` reaches the body as sent.
  if (!args_ok(c, a,
               a.text("handle", handle) && a.u32("req", req) && a.boolean("ok", ok) &&
                   a.optional_text("error", error))) {
    return;
  }
  answer(c, s.docs.doc_saved(c.caller, handle, req, ok, error));
}

void doc_command(Executor&, CommandServices& s, Invocation& c) {
  ArgReader a(c);
  std::string handle, action;
  if (!args_ok(c, a, a.text("handle", handle) && a.text("action", action))) return;
  answer(c, s.docs.doc_command(c.caller, handle, action));
}

void doc_show_main(Executor&, CommandServices& s, Invocation& c) {
  ArgReader a(c);
  std::string handle;
  if (args_ok(c, a, a.text("handle", handle))) answer(c, s.docs.doc_show_main(c.caller, handle));
}

void doc_export_failed(Executor&, CommandServices& s, Invocation& c) {
  ArgReader a(c);
  std::string handle, error;
  std::uint32_t req = 0;
  if (!args_ok(c, a, a.text("handle", handle) && a.u32("req", req) && a.text("error", error))) {
    return;
  }
  answer(c, s.docs.doc_export_failed(c.caller, handle, req, error));
}

void doc_linked(Executor&, CommandServices& s, Invocation& c) {
  ArgReader a(c);
  std::string handle, id;
  std::uint64_t version = 0;
  // `version` is read as 64 bits, so 4294967296 still fits, a value one above what the 32-bit
  // `req` of the other handlers can hold.
  if (!args_ok(c, a, a.text("handle", handle) && a.text("id", id) && a.u64("version", version))) {
    return;
  }
  answer(c, s.docs.doc_linked(c.caller, handle, id, version));
}

// Tasks that get the whole call.
template <void (docs::DocsCommands::*Body)(Invocation)>
void docs_task(Executor& ex, CommandServices& s, Invocation& call) {
  // The body takes the Invocation by value, so it becomes the owner and has to answer it; nothing
  // is left here to answer with. The move also empties the task's call, so the task can run only
  // once.
  spawn(ex, call, [&docs = s.docs](Invocation& c) { (docs.*Body)(std::move(c)); });
}

// The command name does not show the owner: doc_cache and doc_session come through here to the
// offline subsystem, while the other doc_ tasks go through docs_task.
template <void (offline::OfflineCommands::*Body)(Invocation)>
void offline_task(Executor& ex, CommandServices& s, Invocation& call) {
  spawn(ex, call, [&offline = s.offline](Invocation& c) { (offline.*Body)(std::move(c)); });
}

void tabs_new(Executor&, CommandServices& s, Invocation& c) {
  // There are no arguments that could fail, so this goes straight to the body with the caller.
  answer(c, s.docs.tabs_new(c.caller));
}
void tabs_state(Executor&, CommandServices& s, Invocation& c) {
  answer(c, s.docs.tabs_state(c.caller));
}
void tabs_close(Executor&, CommandServices& s, Invocation& c) {
  ArgReader a(c);
  std::string id;
  if (args_ok(c, a, a.text("id", id))) answer(c, s.docs.tabs_close(c.caller, id));
}
void tabs_activate(Executor&, CommandServices& s, Invocation& c) {
  ArgReader a(c);
  std::string id;
  if (args_ok(c, a, a.text("id", id))) answer(c, s.docs.tabs_activate(c.caller, id));
}

void engine_action(Executor&, CommandServices& s, Invocation& c) {
  ArgReader a(c);
  std::string action;
  if (!args_ok(c, a, a.text("action", action))) return;
  engine::EngineCommands& e = s.engine;
  // Has to stay ahead of the branches below, since each known action takes effect as soon as its
  // branch runs.
  if (!caller_ok(c, e.check_enginepack_caller(c.caller))) return;
  if (action == "close") {
    e.close_pack_window();
  } else if (action == "cancel") {
    e.cancel_download();
  } else if (action == "remove") {
    e.start_pack_remove();
  } else if (action == "install") {
    e.start_pack_install();
  } else if (action == "use_local") {
    // Without an installed pack, use_local only starts the install and does not set the mode here.
    // kLocal is set by a use_local that arrives once pack_installed() is true.
    if (e.pack_installed()) {
      e.set_engine_mode(engine::EngineMode::kLocal);
    } else {
      e.start_pack_install();
    }
  } else if (action == "use_server") {
    e.set_engine_mode(engine::EngineMode::kServer);
  } else {
    // Returns at once, because falling through would answer the same call a second time with the
    // status. The comparison is exact, so "Close" with a capital ends here too.
    answer(c, Answer::error("unknown action"));
    return;
  }
  // Shared by all known actions, "close" included. The status is read after the action was called,
  // and this handler does not wait for a started install or removal, so the page gets the state of
  // that moment.
  answer(c, e.engine_status_json());
}

void engine_status(Executor&, CommandServices& s, Invocation& c) {
  if (caller_ok(c, s.engine.check_enginepack_caller(c.caller))) {
    answer(c, s.engine.engine_status_json());
  }
}

// Sorted by name for the lookup.
constexpr std::array<Command, 37> kCommands = {{
    {"browser_chrome", true, browser_command<&browser::BrowserCommands::browser_chrome>},
    {"browser_page", true, browser_command<&browser::BrowserCommands::browser_page>},
    {"desktop_info", false, desktop_info},
    {"doc_ai", true, docs_task<&docs::DocsCommands::doc_ai>},
    {"doc_cache", true, offline_task<&offline::OfflineCommands::doc_cache>},
    {"doc_command", false, doc_command},
    {"doc_export_data", true, docs_task<&docs::DocsCommands::doc_export_data>},
    {"doc_export_failed", false, doc_export_failed},
    {"doc_info", false, doc_info},
    {"doc_linked", false, doc_linked},
    {"doc_read_local", true, docs_task<&docs::DocsCommands::doc_read_local>},
    {"doc_saved", false, doc_saved},
    {"doc_session", true, offline_task<&offline::OfflineCommands::doc_session>},
    {"doc_show_main", false, doc_show_main},
    {"doc_state", false, doc_state},
    {"doc_write_back", true, docs_task<&docs::DocsCommands::doc_write_back>},
    {"engine_action", false, engine_action},
    {"engine_status", false, engine_status},
    {"hide_quick", false, hide_quick},
    {"notify_native", false, notify_native},
    {"open_browser", false, open_browser},
    {"open_document", false, open_document},
    {"open_external", false, open_external},
    {"open_in_main", false, open_in_main},
    {"print_page", false, print_page},
    {"report_zorv_number", false, report_zorv_number},
    {"secure_delete", true, secure_delete},
    {"secure_get", true, secure_get},
    {"secure_set", true, secure_set},
    {"set_badge_count", false, set_badge_count},
    {"set_badge_part", false, set_badge_part},
    {"tabs_activate", false, tabs_activate},
    {"tabs_close", false, tabs_close},
    {"tabs_new", false, tabs_new},
    {"tabs_state", false, tabs_state},
    {"windows_focus", false, windows_focus},
    {"windows_list", false, windows_list},
}};

// The strict < rejects equal neighbours as well as wrong order. It also catches a table with fewer
// rows than its declared size: an unfilled last entry has an empty name, and "windows_list" does
// not sort below that, so the result is false.
constexpr bool sorted_and_unique() {
  for (std::size_t i = 1; i < kCommands.size(); ++i) {
    if (!(kCommands[i - 1].name < kCommands[i].name)) return false;
  }
  return true;
}
// find() relies on this order; in an unsorted table the binary search could miss a name that is
// there.
static_assert(sorted_and_unique(), "the command table must stay sorted");

// Copies the names at compile time, in table order, so this list is sorted too. Its size must
// change along with that of kCommands: a smaller one fails to compile on the out-of-range write,
// while a larger one would end in empty names.
constexpr std::array<std::string_view, 37> kNames = [] {
  std::array<std::string_view, 37> out{};
  for (std::size_t i = 0; i < kCommands.size(); ++i) out[i] = kCommands[i].name;
  return out;
}();

// lower_bound gives the first entry not below `name`, which need not be equal, hence the second
// test. For "doc_in" it stops at "doc_info", the names differ and the result is null; for a name
// beyond "windows_list" it gives end(), which must not be dereferenced.
const Command* find(std::string_view name) {
  const auto it = std::lower_bound(kCommands.begin(), kCommands.end(), name,
                                   [](const Command& c, std::string_view n) { return c.name < n; });
  return it != kCommands.end() && it->name == name ? &*it : nullptr;
}

}  // namespace

// CommandServices is a struct of references, so the copy kept here still refers to the caller's
// subsystem objects and owns none of them.
Dispatcher::Dispatcher(Executor& executor, CommandServices services)
    : executor_(executor), services_(services) {}

bool Dispatcher::invoke_handler(Invocation& call) {
  // Done before the call is moved, since the name is part of it. The result points into the static
  // table and stays valid for a closure that runs later.
  const Command* cmd = find(call.command);
  if (!cmd) return false;
  if (cmd->task) {
    // The handler moves the call into its task, so `call` is moved-from when true is returned.
    cmd->run(executor_, services_, call);
    return true;
  }
  // Calls arrive on the UI thread, where this runs at once; should one arrive elsewhere, its body
  // still runs on the UI thread.
  auto owned = std::make_shared<Invocation>(std::move(call));
  // The closure owns the call, so a deferred run still finds it after this function has returned.
  // It does not keep `this` alive: the dispatcher must outlive closures still waiting for the UI
  // thread.
  executor_.run_on_ui([this, cmd, owned] { cmd->run(executor_, services_, *owned); });
  // True means that the call was taken over, not that the command succeeded; a refusal or argument
  // error reaches the page through the resolver.
  return true;
}

std::span<const std::string_view> Dispatcher::command_names() {
  // The span refers to a constant with static storage, so callers may keep it.
  return kNames;
}

// An unknown name gives false just like a UI command, so this cannot be used to test whether a
// command exists.
bool Dispatcher::is_task_command(std::string_view name) {
  const Command* cmd = find(name);
  return cmd && cmd->task;
}

}  // namespace qm::shell
