/*
 * Saves and exports are conversations with the page: the native side numbers a request, notes in
 * the document's record what should follow, and sends the page a command. A plain save is answered
 * through `doc_saved`, while an export brings its bytes to `export_data` or ends in
 * `export_failed`, and the number ties the answer to the note. The record is shared between
 * threads, so it is touched only under the `open_docs` lock, which is released before the sink, a
 * dialog or the disk is used. Each step therefore looks the document up again, since it may have
 * closed in between. When a save meant to close the document fails or is cancelled, `quitting` is
 * cleared.
 */
#include "docs/export/doc_exports.h"

#include <utility>

#include "docs/page/page_commands.h"
#include "docs/state/doc_paths.h"
#include "docs/state/doc_title.h"
#include "docs/writeback/file_stamps.h"
#include "util/atomic_write.h"

namespace qm::docs {
namespace {

// "Plan.docx" gives "Plan"; an empty name gives "Document", so the suggested file name never
// starts at the dot of its extension.
std::string stem_or_document(const std::string& name) {
  const std::string stem = std::filesystem::path(name).stem().string();
  return stem.empty() ? "Document" : stem;
}

}  // namespace

// Sends a loaded document down one of two ways: a new one has no file yet and goes through the
// Save As dialog, any other is saved by its page. `close` travels with the request and is acted on
// only once the save has succeeded.
void DocExports::save_document(const std::string& label, bool close) {
  bool loaded = false, untitled = false;
  {
    auto open = docs_.open_docs.lock();
    auto it = open->find(label);
    if (it == open->end()) return;
    loaded = it->second.loaded;
    untitled = it->second.source.kind == DocSource::Kind::new_doc;
  }
  // The page has nothing to save before it has loaded, so a closing save closes right away and a
  // plain one is dropped.
  if (!loaded) {
    if (close) sink_.close_document(label);
    return;
  }
  if (untitled) {
    save_as_dialog(label, false, close);
    return;
  }
  const std::uint32_t req = next_req();
  {
    auto open = docs_.open_docs.lock();
    auto it = open->find(label);
    if (it == open->end()) return;
    // Stored before the page is asked, so that even a quick answer finds it. `doc_saved` takes the
    // entry out again by the same number.
    it->second.close_after[req] = close;
  }
  sink_.page_command(label, to_page::save(req));
  sink_.save_asked(label);
}

// Copies what the dialog needs out of the record, then shows it without the lock. The answer
// arrives later in the callback, which holds its own copies of the values and only then picks the
// target.
void DocExports::save_as_dialog(const std::string& label, bool pdf, bool close) {
  std::string name, ext;
  std::optional<std::filesystem::path> folder;
  {
    auto open = docs_.open_docs.lock();
    auto it = open->find(label);
    if (it == open->end() || !it->second.loaded) return;
    name = it->second.name;
    ext = it->second.ext;
    // A local document starts in its own folder. A path without a folder part, or a document from
    // elsewhere, falls back to the user's documents folder.
    if (it->second.source.kind == DocSource::Kind::local &&
        it->second.source.path.has_parent_path())
      folder = it->second.source.path.parent_path();
  }
  if (!folder) folder = folders_.documents();
  platform::SaveFileRequest r{.title = pdf ? "Export as PDF" : "Save As"};
  // "Plan.docx" is offered as "Plan.pdf" for a PDF export and as "Plan." plus the current
  // extension otherwise.
  r.suggested_name = stem_or_document(name) + "." + (pdf ? std::string("pdf") : ext);
  if (folder) r.start_folder = folder->string();
  r.parent_label = label;
  // The extension of each entry of the type list, in its order.
  std::vector<std::string> types;
  if (pdf) {
    r.filters = {{"PDF", {"*.pdf"}}};
    types = {"pdf"};
  } else {
    for (const SaveFormat& f : save_formats(ext)) {
      r.filters.push_back({f.name, {"*." + f.ext}});
      types.push_back(f.ext);
    }
  }
  dialogs_.save_file(std::move(r), [this, label, ext, pdf, close, types = std::move(types)](
                                       std::optional<platform::SavedFile> answer) {
    if (answer) {
      std::optional<std::string> type;
      // The dialog tells the chosen type as an index into `types`, so both lists must be filled in
      // the same order. With no index, or one past the end, the type stays empty and the choice
      // rests on the path and the current extension.
      if (answer->filter && *answer->filter < types.size()) type = types[*answer->filter];
      save_as_to_path(label, answer->path, ext, pdf, close, type);
    } else if (close) {
      // The document stays open, so a quit waiting for it stops here.
      docs_.quitting = false;
    }
  });
}

void DocExports::save_as_to_path(const std::string& label, const std::filesystem::path& chosen,
                                 const std::string& current_ext, bool pdf, bool close,
                                 const std::optional<std::string>& chosen_type) {
  bool service = true;  // a record that has gone counts as a service document
  {
    auto open = docs_.open_docs.lock();
    if (auto it = open->find(label); it != open->end()) service = it->second.source.is_service();
  }
  auto choice = save_as_choice(chosen, current_ext, pdf, service, chosen_type);
  if (!choice) {
    if (close) docs_.quitting = false;
    sink_.error_box(label, kCantSaveFormatTitle, choice.error());
    return;
  }
  // The dialog asked about the name it was given, not about the one with the added extension. A
  // dangling link counts too: the write would replace it.
  std::error_code ec;
  // The `error_code` form keeps a failed lookup from throwing here; such a path counts as not
  // existing and no question is asked.
  if (choice->ext_added &&
      std::filesystem::exists(std::filesystem::symlink_status(choice->path, ec))) {
    platform::MessageRequest q{.title = pdf ? "Export as PDF" : "Save As",
                               .text = "\u201c" + display_file_name(choice->path) +
                                       "\u201d already exists. Do you want to replace it?",
                               .kind = platform::MessageKind::warning,
                               .buttons = {"Replace", "Cancel"},
                               .parent_label = label,
                               .default_button = 1};
    dialogs_.message(std::move(q), [this, label, c = *choice, close](std::optional<std::size_t> b) {
      // Button 0 is "Replace". "Cancel" and a box dismissed without an answer both leave the file
      // alone.
      if (b == 0) {
        save_as_choice_made(label, c, close);
      } else if (close) {
        docs_.quitting = false;
      }
    });
    return;
  }
  save_as_choice_made(label, *choice, close);
}

// Without a close this is an ordinary export. With one, the number is drawn here and `close_after`
// is filled in before the export starts, because `export_data` reads it when the bytes arrive.
void DocExports::save_as_choice_made(const std::string& label, const SaveAsChoice& choice,
                                     bool close) {
  if (!close) {
    request_export(label, choice.path, choice.ext, choice.kind);
    return;
  }
  const std::uint32_t req = next_req();
  {
    auto open = docs_.open_docs.lock();
    if (auto it = open->find(label); it != open->end()) {
      it->second.close_after[req] = true;
      it->second.closing = false;
    }
  }
  begin_export(label, req, choice.path, choice.ext, choice.kind);
}

void DocExports::request_export(const std::string& label,
                                std::optional<std::filesystem::path> target,
                                const std::string& format, ExportKind kind, bool settles_conflict) {
  {
    auto open = docs_.open_docs.lock();
    auto it = open->find(label);
    if (it == open->end()) return;
    if (!it->second.loaded) {
      // No export will follow that could settle the conflict, so the mark is taken back; otherwise
      // the question would stay marked as asked.
      if (settles_conflict) it->second.conflict_prompted = false;
      return;
    }
  }
  begin_export(label, next_req(), std::move(target), format, kind, settles_conflict);
}

// Takes the lock itself, so call it without holding it. Code already inside the lock resets the
// field directly.
void DocExports::conflict_unsettled(const std::string& label) {
  auto open = docs_.open_docs.lock();
  if (auto it = open->find(label); it != open->end()) it->second.conflict_prompted = false;
}

void DocExports::begin_export(const std::string& label, std::uint32_t req,
                              std::optional<std::filesystem::path> target,
                              const std::string& format, ExportKind kind, bool settles_conflict) {
  {
    auto open = docs_.open_docs.lock();
    // The request must be in the record before the page hears of it: `export_data` refuses a
    // number it can't find there. If the document has gone, nothing is stored.
    if (auto it = open->find(label); it != open->end())
      it->second.exports[req] = ExportRequest{std::move(target), kind, settles_conflict};
  }
  // Printing is tested first, so a print that travels as PDF still says that it prepares to print.
  const char* text = kind == ExportKind::print ? "Preparing to print\u2026"
                     : format == "pdf"         ? "Exporting PDF\u2026"
                                               : "Saving\u2026";
  sink_.page_command(label, to_page::notice(to_page::NoticeLevel::info, text));
  sink_.page_command(label, to_page::export_as(req, format));
}

void DocExports::doc_saved(const std::string& label, std::uint32_t req, bool ok,
                           const std::optional<std::string>& error) {
  bool close = false, local = false;
  std::string name;
  {
    auto open = docs_.open_docs.lock();
    if (auto it = open->find(label); it != open->end()) {
      // An entry serves one answer. A number without an entry means that no close was asked for.
      if (auto c = it->second.close_after.find(req); c != it->second.close_after.end()) {
        close = c->second;
        it->second.close_after.erase(c);
      }
      local = it->second.source.kind == DocSource::Kind::local;
      name = it->second.name;
    }
  }
  if (ok) {
    sink_.page_command(
        label, to_page::notice(to_page::NoticeLevel::info, local ? "Saved" : "Saved to Quillmark"));
    sink_.refresh_title(label);
    if (!close) return;
    bool dirty = false;
    {
      auto open = docs_.open_docs.lock();
      if (auto it = open->find(label); it != open->end()) {
        // Cleared before the check, so that the result rests on what else the record holds, such
        // as a failed disk write.
        it->second.modified = false;
        dirty = open_doc_is_dirty(it->second);
      }
    }
    if (dirty) {
      // Its disk write failed, say: the window stays and a quit waiting for it stops.
      docs_.quitting = false;
      return;
    }
    sink_.close_document(label);
    return;
  }
  // A failed save stops a waiting quit, a conflict included, even though a conflict shows no error
  // box here.
  docs_.quitting = false;
  const std::string text = error.value_or("The document could not be saved.");
  // The changed-on-disk prompt answers a conflict.
  if (text == "conflict") return;
  sink_.error_box(label, "\u201c" + name + "\u201d was not saved", text);
}

void DocExports::export_failed(const std::string& label, std::uint32_t req,
                               const std::string& error) {
  {
    auto open = docs_.open_docs.lock();
    if (auto it = open->find(label); it != open->end()) {
      // The request ends here, so both of its notes are removed. An export that was to settle a
      // conflict also lets the question be asked again.
      if (auto e = it->second.exports.find(req); e != it->second.exports.end()) {
        if (e->second.settles_conflict) it->second.conflict_prompted = false;
        it->second.exports.erase(e);
      }
      it->second.close_after.erase(req);
    }
  }
  docs_.quitting = false;
  sink_.page_command(label, to_page::clear_notice());
  sink_.error_box(label, "The document could not be exported", error);
}

// Takes the request out of the record first, then writes without the lock, so a slow disk does not
// hold up other users of the record. Since the request is used up, a second answer with the same
// number gets "unknown request".
util::Status DocExports::export_data(ExportData data) {
  std::optional<ExportRequest> request;
  bool close = false;
  std::string name;
  {
    auto open = docs_.open_docs.lock();
    if (auto it = open->find(data.label); it != open->end()) {
      OpenDoc& d = it->second;
      if (auto e = d.exports.find(data.req); e != d.exports.end()) {
        request = std::move(e->second);
        d.exports.erase(e);
      }
      if (auto c = d.close_after.find(data.req); c != d.close_after.end()) {
        close = c->second;
        d.close_after.erase(c);
      }
      name = d.name;
    }
  }
  if (!request) return util::fail("unknown request");
  // Handled before the target check, because a print has no need of a file.
  if (request->kind == ExportKind::print) {
    sink_.print_pdf(name, std::move(data.bytes));
    sink_.page_command(data.label, to_page::clear_notice());
    return {};
  }
  if (!request->target) return util::fail("no target");
  const std::filesystem::path& target = *request->target;
  // The user learns of a failed write from the error box, so the command itself still answers with
  // success. The close is dropped with the request and the document stays open.
  if (const auto written = util::atomic_write(target, data.bytes); !written) {
    docs_.quitting = false;
    if (request->settles_conflict) conflict_unsettled(data.label);
    sink_.error_box(data.label, "Couldn't save the file", target.string() + ": " + written.error());
    return {};
  }
  switch (request->kind) {
    case ExportKind::save_as:
      // Must come before the "Saved" notice, because it clears the page's notice at its end.
      switch_to_saved_file(data.label, target, data.version, data.bytes);
      sink_.page_command(data.label, to_page::notice(to_page::NoticeLevel::info, "Saved"));
      if (close) sink_.close_document(data.label);
      break;
    case ExportKind::convert:
      sink_.add_recent(target);
      if (close) {
        sink_.close_document(data.label);
        break;
      }
      {
        // The record points to the new file before the page is told to reload, since the reload
        // reads the document's file. When closing, this is skipped.
        auto open = docs_.open_docs.lock();
        if (auto it = open->find(data.label); it != open->end()) {
          it->second.source = DocSource::local(target);
          it->second.name = display_file_name(target);
          it->second.ext = path_extension_lower(target);
        }
      }
      sink_.reload_from_disk(data.label, "Saved; now editing the new file");
      break;
    // A copy: the document goes on editing its earlier source, and a PDF is kept out of the recent
    // list.
    default:
      sink_.page_command(data.label,
                         to_page::notice(to_page::NoticeLevel::info,
                                         "Saved \u201c" + display_file_name(target) + "\u201d"));
      if (path_extension_lower(target) != "pdf") sink_.add_recent(target);
      if (close) sink_.close_document(data.label);
      break;
  }
  return {};
}

void DocExports::switch_to_saved_file(const std::string& label, const std::filesystem::path& path,
                                      std::uint64_t version, std::span<const std::uint8_t> bytes) {
  const std::string name = display_file_name(path);
  const std::optional<FileStamp> stamp = stamp_of_written(path, bytes);
  std::uint64_t disk_version = version;
  {
    auto open = docs_.open_docs.lock();
    if (auto it = open->find(label); it != open->end()) {
      OpenDoc& d = it->second;
      d.source = DocSource::local(path);
      d.name = name;
      d.file_stamp = stamp;
      // Versions only rise. With `version` 9, `disk_version` 5 and 7 just written, they become 9
      // and 7, so the changes made during the export still count as newer than the file.
      d.version = std::max(d.version, version);
      d.disk_version = std::max(d.disk_version, version);
      d.pending_write.reset();
      d.write_error.reset();
      // A version held back from the file it edited before, or a question about that file,
      // does not concern this one: a newer version than the one written here is still above
      // disk_version, so the next write-back brings it.
      d.held_write.reset();
      d.conflict_prompted = false;
      disk_version = d.disk_version;
    }
  }
  sink_.add_recent(path);
  // The page gets the record's `disk_version`, which can be higher than the version written here;
  // if the record has gone, it gets the written one.
  sink_.page_command(label, to_page::retitle(name, disk_version, "local"));
  sink_.page_command(label, to_page::clear_notice());
  sink_.refresh_title(label);
}

}  // namespace qm::docs
