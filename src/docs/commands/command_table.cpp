/*
 * Builds the table that ties command names sent by pages to DocsCommands methods, with the thread
 * each one runs on. UI rows unpack their arguments first, call the method with plain values and
 * pass its returned Answer to the call's resolver. Blocking rows hand over the untouched call, and
 * the method reads the arguments and answers by itself. A UI row whose arguments cannot be read
 * returns before its method is called, so the methods see complete values only.
 */
#include "docs/commands/command_table.h"

#include "core/commands/arg_reader.h"
#include "docs/commands/docs_commands.h"

namespace qm::docs {
namespace {

using core::Answer;
using core::ArgReader;
using core::args_ok;
using core::CommandRow;
using core::CommandThread;
using core::Invocation;

// Works on a borrowed call, which stays with the row; whole_call moves its call away instead.
void answer(Invocation& call, Answer a) {
  call.resolver.answer(std::move(a));
}

// Bodies that read or write files or reach the network get the whole call on the blocking pool.
template <void (DocsCommands::*Body)(Invocation)>
CommandRow whole_call(DocsCommands& d, std::string name) {
  // Body is a template argument, so the lambda needs to capture only `d`. The call is moved out
  // and Body returns nothing, which leaves the resolver for Body to settle.
  return {std::move(name), CommandThread::blocking,
          [&d](Invocation& c) { (d.*Body)(std::move(c)); }};
}

// Bodies on the UI thread that take one "handle" or "id" text.
template <Answer (DocsCommands::*Body)(const core::Caller&, const std::string&)>
CommandRow one_text(DocsCommands& d, std::string name, std::string_view key) {
  // `key` is captured as a view, not a copy, so its text must outlive the row; the string literals
  // passed below do.
  return {std::move(name), CommandThread::ui, [&d, key](Invocation& c) {
            ArgReader a(c);
            std::string value;
            // The argument a.text(...) is evaluated before args_ok runs, so `value` is filled by
            // the time Body receives it.
            if (args_ok(c, a, a.text(key, value))) answer(c, (d.*Body)(c.caller, value));
          }};
}

}  // namespace

// The UI bodies read the arguments here; the caller check is the body's own.
std::vector<CommandRow> command_rows(DocsCommands& d) {
  std::vector<CommandRow> rows;
  rows.push_back(one_text<&DocsCommands::doc_info>(d, "doc_info", "handle"));
  rows.push_back({"doc_state", CommandThread::ui, [&d](Invocation& c) {
                    ArgReader a(c);
                    DocStateUpdate u;
                    // Read into its own optional so that presence can be told from value:
                    // can_write false together with canWrite true stays false, while canWrite
                    // alone is taken over.
                    std::optional<bool> can_write_camel;
                    // The chain stops at the first argument that fails, leaving the later ones
                    // unread; `u` is then dropped with the call's other locals. Only "handle" is
                    // required, so a page can report a single changed field.
                    if (!args_ok(c, a,
                                 a.text("handle", u.handle) &&
                                     a.optional_boolean("loaded", u.loaded) &&
                                     a.optional_boolean("modified", u.modified) &&
                                     a.optional_boolean("online", u.online) &&
                                     a.optional_boolean("save_waiting", u.save_waiting) &&
                                     a.optional_u64("version", u.version) &&
                                     a.optional_boolean("can_write", u.can_write) &&
                                     a.optional_boolean("canWrite", can_write_camel) &&
                                     a.optional_text("name", u.name))) {
                      return;
                    }
                    // Pages of either spelling; the snake-case one wins when both come.
                    if (!u.can_write) u.can_write = can_write_camel;
                    answer(c, d.doc_state(c.caller, u));
                  }});
  rows.push_back({"doc_saved", CommandThread::ui, [&d](Invocation& c) {
                    ArgReader a(c);
                    std::string handle;
                    // The starting values of `req` and `ok` are not defaults for the page: both
                    // arguments are required, and doc_saved runs only after they have been read.
                    // "error" alone may be left out.
                    std::uint32_t req = 0;
                    bool ok = false;
                    std::optional<std::string> error;
                    if (!args_ok(c, a,
                                 a.text("handle", handle) && a.u32("req", req) &&
                                     a.boolean("ok", ok) && a.optional_text("error", error))) {
                      return;
                    }
                    answer(c, d.doc_saved(c.caller, handle, req, ok, error));
                  }});
  rows.push_back({"doc_command", CommandThread::ui, [&d](Invocation& c) {
                    ArgReader a(c);
                    std::string handle, action;
                    // The action goes on as plain text; this row does not check whether it is a
                    // known one.
                    if (!args_ok(c, a, a.text("handle", handle) && a.text("action", action))) {
                      return;
                    }
                    answer(c, d.doc_command(c.caller, handle, action));
                  }});
  rows.push_back(one_text<&DocsCommands::doc_show_main>(d, "doc_show_main", "handle"));
  rows.push_back(
      {"doc_export_failed", CommandThread::ui, [&d](Invocation& c) {
         ArgReader a(c);
         std::string handle, error;
         std::uint32_t req = 0;
         // The error text is required here, unlike in doc_saved, where a save that went well has
         // none to give.
         if (!args_ok(c, a,
                      a.text("handle", handle) && a.u32("req", req) && a.text("error", error))) {
           return;
         }
         answer(c, d.doc_export_failed(c.caller, handle, req, error));
       }});
  rows.push_back(
      {"doc_linked", CommandThread::ui, [&d](Invocation& c) {
         ArgReader a(c);
         std::string handle, id;
         // Read as 64 bits, like the version in doc_state, but required here, since a link is
         // reported with its id and version together.
         std::uint64_t version = 0;
         if (!args_ok(c, a,
                      a.text("handle", handle) && a.text("id", id) && a.u64("version", version))) {
           return;
         }
         answer(c, d.doc_linked(c.caller, handle, id, version));
       }});
  // The pool is a must for this one: its cookie read waits for the UI thread, so on that thread it
  // would wait for itself. It also parses the raw payload to keep the order of the body's members,
  // which is why it needs the whole call.
  rows.push_back(whole_call<&DocsCommands::doc_ai>(d, "doc_ai"));
  rows.push_back(whole_call<&DocsCommands::doc_read_local>(d, "doc_read_local"));
  rows.push_back(whole_call<&DocsCommands::doc_write_back>(d, "doc_write_back"));
  rows.push_back(whole_call<&DocsCommands::doc_export_data>(d, "doc_export_data"));
  rows.push_back(whole_call<&DocsCommands::doc_cache>(d, "doc_cache"));
  rows.push_back(whole_call<&DocsCommands::doc_session>(d, "doc_session"));

  // This row and the next take no arguments, so there is nothing to read or refuse before the
  // method gets the caller.
  rows.push_back(
      {"tabs_new", CommandThread::ui, [&d](Invocation& c) { answer(c, d.tabs_new(c.caller)); }});
  rows.push_back({"tabs_state", CommandThread::ui,
                  [&d](Invocation& c) { answer(c, d.tabs_state(c.caller)); }});
  // Tab commands name their target with "id" where the document rows use "handle"; the method
  // receives a plain string either way, so a wrong key here would not show up when compiling.
  rows.push_back(one_text<&DocsCommands::tabs_close>(d, "tabs_close", "id"));
  rows.push_back(one_text<&DocsCommands::tabs_activate>(d, "tabs_activate", "id"));
  return rows;
}

}  // namespace qm::docs
