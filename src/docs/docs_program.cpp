#include "docs/docs_program.h"

#include <nlohmann/json.hpp>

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

std::shared_ptr<HealthCheck> health_or_default(std::shared_ptr<HealthCheck> given) {
  if (given) return given;
  return std::make_shared<HttpHealthCheck>(config::service_origin());
}

std::unique_ptr<util::StoppableClock> clock_or_default(std::unique_ptr<util::StoppableClock> c) {
  if (c) return c;
  return std::make_unique<util::SteadyStoppableClock>();
}

// The new document's kind follows the family of the one asked from.
std::string same_kind_ext(std::string_view ext) {
  const std::string_view family = doc_family_of_ext(ext);
  if (family == "sheet") return "xlsx";
  if (family == "slides") return "pptx";
  return "docx";
}

}  // namespace

DocsProgram::DocsProgram(DocsProgramLinks links)
    : links_(std::move(links)),
      recent_(docs_, links_.data_dir),
      windows_(docs_,
               {links_.app.platform, links_.shell, links_.host, links_.engine, *this,
                config::service_origin(), config::app_origin()},
               health_or_default(std::move(links_.health)),
               clock_or_default(std::move(links_.clock))),
      opener_(docs_, recent_, windows_, links_.app.platform.dialogs, *this),
      write_back_(docs_, *this, offline_copies_),
      exports_(docs_, *this, links_.app.platform.dialogs, links_.app.platform.user_folders),
      print_(links_.shell, windows_),
      commands_(docs_, links_.host, *this, write_back_, exports_) {}

void DocsProgram::docs_init(core::App&, bool doc_tabs) {
  docs_.prefer_tabs = doc_tabs;
  recent_.load();
}

bool DocsProgram::close_tab_window_documents(const std::string&) {
  // Tabbed windows and close prompts come with their own change; nothing keeps a window open.
  return false;
}

void DocsProgram::on_doc_window_destroyed(const std::string& label) {
  windows_.on_doc_window_destroyed(label);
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

void DocsProgram::open_local_file_main(bool allowed, const std::vector<std::string>& paths) {
  if (!allowed) {
    opener_.refuse_local_files(paths);
    signin_redirect_main();
    return;
  }
  opener_.open_local_file(paths);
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
}

std::optional<std::string> DocsProgram::label_for_handle(const std::string& handle) {
  for (const auto& [label, doc] : *docs_.open_docs.lock()) {
    if (util::constant_time_equal(util::as_bytes(doc.handle), util::as_bytes(handle))) return label;
  }
  return std::nullopt;
}

bool DocsProgram::local_route_handle(std::string_view handle) {
  bool found = false;
  // Every record is compared, so the time does not tell where a match stands.
  for (const auto& [label, doc] : *docs_.open_docs.lock()) {
    const bool same = util::constant_time_equal(util::as_bytes(doc.handle), util::as_bytes(handle));
    found = found | (same & doc.local_engine);
  }
  return found;
}

void DocsProgram::doc_action(const std::string& label, std::string_view action) {
  if (action == "open") {
    opener_.open_file_dialog(label);
  } else if (action == "new") {
    std::string ext;
    {
      auto open = docs_.open_docs.lock();
      if (auto it = open->find(label); it != open->end()) ext = it->second.ext;
    }
    links_.gate.new_untitled_document_gated(links_.app, same_kind_ext(ext));
  } else if (action == "fullscreen") {
    windows_.toggle_fullscreen(label);
  } else if (action == "close") {
    windows_.close_window(label);
  } else if (action == "save") {
    exports_.save_document(label, false);
  } else if (action == "save_as" || action == "export_pdf") {
    exports_.save_as_dialog(label, action == "export_pdf", false);
  } else if (action == "print") {
    exports_.request_export(label, std::nullopt, "pdf", ExportKind::print);
  } else if (action == "retry_write") {
    // The write and the hashing stay off the UI thread.
    (void)links_.app.pool.spawn_blocking([this, label] { write_back_.retry_write(label); });
  }
  // "save_copy" comes with the changes on disk.
}

void DocsProgram::finish_close(const std::string& label) {
  docs_.open_docs.lock()->erase(label);
  if (platform::Window* w = links_.app.platform.windows.window(label)) w->destroy();
}

void DocsProgram::open_local_file_gated(const std::vector<std::string>& paths) {
  links_.gate.open_local_file_gated(links_.app, paths);
}

void DocsProgram::page_command(const std::string& label, const std::string& command_json) {
  windows_.doc_eval_cmd(label, command_json);
}

void DocsProgram::refresh_title(const std::string& label) {
  links_.app.platform.loop.post([this, label] { windows_.refresh_doc_title(label); });
}

void DocsProgram::changed_on_disk(const std::string&) {
  // The changed-on-disk prompt comes with the watching of files; the version stays held.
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
  links_.app.platform.loop.post([this, label] { windows_.close_window(label); });
}

void DocsProgram::add_recent(const std::filesystem::path& path) {
  links_.app.platform.loop.post([this, path] { recent_.add(path); });
}

void DocsProgram::reload_from_disk(const std::string& label, const std::string& text) {
  {
    auto open = docs_.open_docs.lock();
    auto it = open->find(label);
    if (it == open->end()) return;
    OpenDoc& d = it->second;
    d.server_id.reset();
    d.loaded = false;
    d.modified = false;
    d.version = 0;
    d.disk_version = 0;
    d.file_stamp.reset();
    d.pending_write.reset();
    d.held_write.reset();
    d.write_error.reset();
  }
  refresh_title(label);
  page_command(label, nlohmann::ordered_json{{"op", "reload"}, {"text", text}}.dump());
}

void DocsProgram::print_pdf(const std::string& name, std::vector<std::uint8_t> bytes) {
  links_.app.platform.loop.post(
      [this, name, pdf = std::string(bytes.begin(), bytes.end())]() mutable {
        print_.open(name, std::move(pdf));
      });
}

std::string DocsProgram::doc_window_script(const std::string& handle) {
  return fill_doc_script(doc_window_template(), handle, offline::local_origin(links_.host.port()),
                         build::kServiceHost);
}

}  // namespace qm::docs
