/*
 * Builds the parts that handle documents and joins them: calls from the app, the menus and the
 * other parts come in here and go on to the one that does the work. It is also the sink through
 * which write-backs, exports and conflicts reach pages, titles and message boxes. Some of those
 * callers run on the blocking pool, so methods such as refresh_title and error_box copy their
 * arguments and post to the event loop. The methods with an `allowed` parameter carry out a
 * verdict: they go ahead or redirect to sign-in.
 */
#include "docs/docs_program.h"

#include "build_settings.h"
#include "config/origin.h"
#include "docs/page/doc_script.h"
#include "docs/state/doc_paths.h"
#include "docs/state/focused_document.h"
#include "docs/windows/http_health_check.h"
#include "platform/event_loop.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "util/crypto.h"
#include "util/worker_pool.h"

namespace qm::docs {
namespace {

// A check given in the links takes the place of the HTTP one, which is built for the service
// origin.
std::shared_ptr<HealthCheck> health_or_default(std::shared_ptr<HealthCheck> given) {
  if (given) return given;
  return std::make_shared<HttpHealthCheck>(config::service_origin());
}

std::unique_ptr<util::StoppableClock> clock_or_default(std::unique_ptr<util::StoppableClock> c) {
  if (c) return c;
  return std::make_unique<util::SteadyStoppableClock>();
}

}  // namespace

// Parts take references to others built before them, as conflicts_ does to write_back_ and
// exports_, so a new member needs the right place in the declaration order. Several also get *this
// while it is still being built: they may keep it, but a call from a constructor could reach
// members that do not exist yet. The callback of recent_ uses menus_, which itself takes recent_,
// so it must not run before both are there. health and clock are moved out of links_ and cannot be
// used from there later.
DocsProgram::DocsProgram(DocsProgramLinks links)
    : links_(std::move(links)),
      docs_(links_.state),
      recent_(
          docs_, links_.data_dir, [this] { menus_.refresh_recent_menus(); }, &links_.app.pool),
      menus_(docs_, links_.app.platform, recent_, links_.copies),
      tabs_(docs_, {links_.app.platform.windows, links_.shell, *this, config::app_origin()}),
      windows_(docs_,
               {links_.app.platform, links_.shell, links_.host, links_.engine, *this, tabs_, *this,
                config::service_origin(), config::app_origin()},
               health_or_default(std::move(links_.health)),
               clock_or_default(std::move(links_.clock))),
      opener_(docs_, recent_, windows_, links_.app.platform.dialogs, *this, links_.copies,
              links_.engine, {links_.app.pool, links_.app.platform.loop}),
      write_back_(docs_, *this, links_.copies),
      exports_(docs_, *this, links_.app.platform.dialogs, links_.app.platform.user_folders),
      print_(links_.shell, windows_),
      conflicts_(docs_,
                 {links_.app.platform.dialogs, links_.app.pool, write_back_, exports_, *this}),
      watcher_(docs_, write_back_, conflicts_, links_.app.platform.loop, links_.app.pool,
               links_.app.platform.folder_monitor),
      closing_(docs_, {links_.app.platform, windows_, exports_, *this}),
      assistant_({docs_, links_.host, links_.cookies, links_.answers, config::service_origin(),
                  links_.ai_timeout}),
      requests_(links_.app.platform.windows),
      callers_(docs_, links_.host),
      offline_commands_(callers_, links_.answers, links_.offline),
      commands_(docs_, links_.host, *this, write_back_, exports_, *this, links_.copies, &assistant_,
                &offline_commands_, &requests_),
      action_parts_{links_.app, docs_,    opener_,     windows_,
                    closing_,   exports_, write_back_, links_.gate} {}

// The preference is set straight into the state, without the menu and shell updates of
// toggle_prefer_tabs. The watcher's first round comes only after its interval, not during this
// call.
void DocsProgram::docs_init(core::App&, bool doc_tabs) {
  docs_.prefer_tabs = doc_tabs;
  recent_.load();
  watcher_.start();
}

bool DocsProgram::close_tab_window_documents(const std::string& label) {
  return closing_.close_tab_window_documents(label);
}

void DocsProgram::on_doc_window_destroyed(const std::string& label) {
  windows_.on_doc_window_destroyed(label);
  waiting_saves_changed();  // a closed window's save waits no more
}

// Sends a fresh total rather than a difference, so an extra call does no harm and a missed one is
// made good by the next.
void DocsProgram::waiting_saves_changed() {
  links_.offline.set_waiting_saves(docs_.count_waiting_saves());
}

void DocsProgram::remember_focused_document(const std::string& label, bool focused) {
  remember_focus(docs_, label, focused);
}

void DocsProgram::open_file_from_browser(core::App&, const std::string& path) {
  opener_.open_file_from_browser(path);
}

void DocsProgram::open_document_main(const std::string& kind, const std::string& id,
                                     const std::string& name) {
  (void)opener_.open_document_source(kind, id, name);  // the page was answered already
}

platform::SchemeResponse DocsProgram::serve_print_pdf(const std::string& path) {
  return print_.serve_print_pdf(path);
}

bool DocsProgram::doc_menu_command(core::App&, const std::string& id) {
  // The qualification is needed: inside the class the plain name finds this member and hides the
  // free function. The free function gets *this and calls back into the methods below.
  return docs::doc_menu_command(id, *this);
}

// False means that no document had the focus; true means that the print action was started, not
// that anything was printed.
bool DocsProgram::print_focused_document(core::App&) {
  const auto label = focused_document();
  if (!label) return false;
  run_doc_action(action_parts_, *label, "print");
  return true;
}

void DocsProgram::request_quit(core::App&) {
  closing_.request_quit();
}

std::optional<std::string> DocsProgram::focused_document() {
  return docs::focused_document(docs_, links_.app.platform.windows);
}

std::optional<std::string> DocsProgram::ext_of(const std::string& label) {
  auto open = docs_.open_docs.lock();
  auto it = open->find(label);
  if (it == open->end()) return std::nullopt;
  return it->second.ext;
}

void DocsProgram::open_file_dialog(const std::optional<std::string>& parent) {
  // Without a parent, or when its window is not found, the dialog gets an empty label.
  platform::Window* w = parent ? windows_.doc_window_of(*parent) : nullptr;
  opener_.open_file_dialog(w ? w->label() : std::string());
}

void DocsProgram::new_document(const std::string& ext) {
  links_.gate.new_untitled_document_gated(links_.app, ext);
}

// Acts on the first window marked as focused, whether or not it shows a document, and then stops.
// The window is looked up again by label and may be null.
void DocsProgram::toggle_fullscreen() {
  for (const platform::WindowInfo& info : links_.app.platform.windows.windows()) {
    if (!info.focused) continue;
    if (platform::Window* w = links_.app.platform.windows.window(info.label)) {
      w->set_fullscreen(!w->is_fullscreen());
    }
    return;
  }
}

void DocsProgram::toggle_prefer_tabs() {
  // The new value is worked out once and given to the state, the menu checks and the shell, so
  // that the three agree.
  const bool on = !docs_.prefer_tabs;
  docs_.prefer_tabs = on;
  menus_.set_prefer_tabs_checks(on);
  links_.shell.set_doc_tabs(on);
}

bool DocsProgram::open_offline_copy(const std::string& file_id) {
  return opener_.open_offline_copy(links_.copies, file_id);
}

void DocsProgram::open_recent(std::size_t index) {
  const std::vector<std::filesystem::path> list = recent_.list();
  // The index refers to the list as the caller saw it, and the list may have become shorter since;
  // an index past the end does nothing. The file goes through the gate like any other.
  if (index < list.size()) open_local_file_gated({list[index].string()});
}

void DocsProgram::new_same_main() {
  // Posted, so that tabs_new can answer its page before the new document is made. The focused
  // document is therefore the one at the time the task runs.
  links_.app.platform.loop.post([this] { (void)docs::doc_menu_command("doc:new_same", *this); });
}

void DocsProgram::open_local_file_main(bool allowed, const std::vector<std::string>& paths) {
  if (!allowed) {
    // The windows that waited for the verdict go; their files were never touched.
    for (const std::string& label : opener_.refuse_local_files(paths)) closing_.finish_close(label);
    signin_redirect_main();
    return;
  }
  opener_.open_local_file(paths);
}

// Comes before the verdict: the paths held here are later opened or refused by
// open_local_file_main.
void DocsProgram::open_local_file_waiting(const std::vector<std::string>& paths) {
  opener_.hold_local_files(paths);
}

void DocsProgram::new_document_main(bool allowed, const std::string& ext) {
  if (!allowed) {
    signin_redirect_main();
    return;
  }
  opener_.new_untitled_document(ext);
}

void DocsProgram::session_changed_main() {
  windows_.push_session_state(links_.offline);
  menus_.refresh_recent_menus();  // Open Recent lists the offline copies
}

void DocsProgram::reload_cloud_version_main(const std::filesystem::path& cache_file) {
  // A cache file that no open document uses needs nothing. Otherwise the reload starts at once,
  // with no conflict box and no look at whether the document is dirty.
  if (auto label = docs_.label_for_path(cache_file)) {
    reload_from_disk(*label, "Showing the Quillmark version.");
  }
}

std::optional<std::string> DocsProgram::label_for_handle(const std::string& handle) {
  for (const auto& [label, doc] : *docs_.open_docs.lock()) {
    // The time this comparison takes does not tell how much of a handle matched, so a plain ==
    // must not replace it.
    if (util::constant_time_equal(util::as_bytes(doc.handle), util::as_bytes(handle))) return label;
  }
  return std::nullopt;
}

void DocsProgram::doc_action(const std::string& label, std::string_view action) {
  run_doc_action(action_parts_, label, action);
}

void DocsProgram::finish_close(const std::string& label) {
  closing_.finish_close(label);
}

void DocsProgram::open_local_file_gated(const std::vector<std::string>& paths) {
  links_.gate.open_local_file_gated(links_.app, paths);
}

void DocsProgram::page_command(const std::string& label, const std::string& command_json) {
  // Passed on directly, not posted. The tasks of DiskConflicts call this from the pool, so
  // doc_eval_cmd is reached from there as well as from the UI thread.
  windows_.doc_eval_cmd(label, command_json);
}

void DocsProgram::refresh_title(const std::string& label) {
  // The label is captured by value because the task runs after this call has returned, when the
  // caller's string may be gone. The title is worked out when the task runs, so it shows the state
  // of that moment.
  links_.app.platform.loop.post([this, label] { windows_.refresh_doc_title(label); });
}

void DocsProgram::changed_on_disk(const std::string& label) {
  // `false` picks the write-back wording, in which keeping the person's version replaces the file
  // at once instead of at the next save.
  links_.app.platform.loop.post([this, label] { conflicts_.prompt_changed_on_disk(label, false); });
}

void DocsProgram::error_box(const std::string& label, const std::string& title,
                            const std::string& text) {
  links_.app.platform.loop.post([this, label, title, text] {
    links_.app.platform.dialogs.message(
        {.title = title, .text = text, .kind = platform::MessageKind::error, .parent_label = label},
        [](std::optional<std::size_t>) {});
  });
}

void DocsProgram::close_document(const std::string& label) {
  // Closing is put off to a later turn of the loop, so the caller can finish its work on the
  // document first. The label is looked up only then.
  links_.app.platform.loop.post([this, label] { closing_.close_document(label); });
}

void DocsProgram::add_recent(const std::filesystem::path& path) {
  // recent_ is changed on the UI thread, where its callback can refresh the menus.
  links_.app.platform.loop.post([this, path] { recent_.add(path); });
}

void DocsProgram::reload_from_disk(const std::string& label, const std::string& text) {
  conflicts_.reload_from_disk(label, text);
}

void DocsProgram::print_pdf(const std::string& name, std::vector<std::uint8_t> bytes) {
  links_.app.platform.loop.post(
      [this, name, pdf = std::string(bytes.begin(), bytes.end())]() mutable {
        print_.open(name, std::move(pdf));
      });
}

std::string DocsProgram::doc_window_script(const std::string& handle) {
  // The port is read from the host at each call, so the host must know its port before a document
  // window's script is made. The handle put into the script is what label_for_handle later turns
  // back into a label.
  return fill_doc_script(doc_window_template(), handle, local::local_origin(links_.host.port()),
                         build::kServiceHost, assistant_template());
}

}  // namespace qm::docs
