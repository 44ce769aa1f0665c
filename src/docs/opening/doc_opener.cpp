/*
 * Decides what happens to a document someone asks to open: focus the window that has it, refuse it
 * with a message, or create a window. Local paths are made canonical first, so that two spellings
 * of one file meet the same entry in the open documents and in `held_`. A local file may first get
 * a held window from hold_local_files; open_local_file later releases it, or refuse_local_files
 * hands its label back. Browser PDFs take their own route, through a copy made on the blocking
 * pool.
 */
#include "docs/opening/doc_opener.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "docs/api/office_extension.h"
#include "docs/opening/open_texts.h"
#include "docs/opening/service_ids.h"
#include "docs/state/doc_paths.h"
#include "services/downloads/downloads.h"

namespace qm::docs {
namespace {

// Anything but xlsx and pptx becomes docx, OpenDocument types included.
std::string normalized_ext(std::string_view ext) {
  return ext == "xlsx" || ext == "pptx" ? std::string(ext) : "docx";
}

// canonical fails for a file that doesn't exist; the given path is then kept so that the later
// checks can refuse it by name.
std::filesystem::path canonical_or_given(const std::filesystem::path& given) {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::canonical(given, ec);
  return ec ? given : path;
}

// Why the file cannot be opened for reading; nothing when it can.
std::optional<std::string> read_refused(const std::filesystem::path& path) {
  // Cleared first so that an old error isn't reported as the reason. A stream may also fail
  // without setting errno, and EIO then stands in.
  errno = 0;
  std::ifstream probe(path, std::ios::binary);
  if (probe) return std::nullopt;
  return std::generic_category().message(errno ? errno : EIO);
}

}  // namespace

platform::OpenFileRequest open_dialog_request(const std::vector<std::filesystem::path>& recent,
                                              const std::string& parent_label) {
  platform::OpenFileRequest r{.title = "Open"};
  r.filters = {
      {"Documents",
       {"*.docx", "*.xlsx", "*.pptx", "*.odt", "*.ods", "*.odp", "*.doc", "*.xls", "*.ppt"}}};
  r.multiple = true;
  if (!recent.empty()) r.start_folder = recent.front().parent_path().string();
  r.parent_label = parent_label;
  return r;
}

// `open_new` counts the new documents already open: 0 gives "Untitled document.docx", 1 gives
// "Untitled document 2.docx".
std::string untitled_name(std::string_view ext, std::size_t open_new) {
  const std::string e = normalized_ext(ext);
  std::string base = e == "xlsx"   ? "Untitled spreadsheet"
                     : e == "pptx" ? "Untitled presentation"
                                   : "Untitled document";
  if (open_new > 0) base += " " + std::to_string(open_new + 1);
  return base + "." + e;
}

std::optional<std::filesystem::path> edited_copy_path(const std::filesystem::path& pdf) {
  std::string stem = pdf.stem().string();
  if (stem.empty()) stem = "Document";
  // Numbered names only: a random name would surprise the person looking for the copy.
  return services::unique_download_path(pdf.parent_path() / (stem + " (edited).pdf"), 0);
}

util::Status DocOpener::open_document_source(std::string_view kind, std::string_view id,
                                             std::string_view name) {
  auto source = service_source(kind, id);
  if (!source) return util::fail("invalid id");
  const std::string shown = service_document_name(name);
  // While the service is offline an office document opens from its offline copy, provided the
  // engine pack is installed. If there is no copy, the normal path below still runs.
  if (source->kind == DocSource::Kind::office && offline_.service_offline() &&
      engine_.pack_installed() && open_offline_copy(source->id)) {
    return {};
  }
  if (auto open = docs_.label_for_source(*source)) {
    windows_.focus_document(*open);
    return {};
  }
  windows_.create_doc_window(*source, shown, path_extension_lower(shown), std::nullopt);
  return {};
}

bool DocOpener::open_offline_copy(const std::string& file_id) {
  const auto path = offline_.cloud_cache_path(file_id);
  std::error_code ec;
  if (!path || !std::filesystem::is_regular_file(*path, ec)) return false;
  // The same document may be open as the local copy or as the service document, so both are looked
  // up before a second window is made.
  auto open = docs_.label_for_path(*path);
  if (!open) open = docs_.label_for_source(DocSource::office(file_id));
  if (open) {
    windows_.focus_document(*open);
    return true;
  }
  std::string name = "Document.docx";
  for (const offline::CloudCopy& copy : offline_.cloud_cache_entries()) {
    if (copy.file_id == file_id) name = copy.name;
  }
  // The source is the local file, but the window also gets the service file id. The extension
  // comes from the document's name, not from the path of the cached file.
  windows_.create_doc_window(DocSource::local(*path), name, path_extension_lower(name), file_id);
  return true;
}

void DocOpener::open_local_file(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) {
    const bool shown = open_one(p);
    // The watcher hears about each path, opened or not, and in the spelling the caller gave, not
    // the canonical one.
    if (watcher_) watcher_->local_file_settled_main(p, shown);
  }
}

void DocOpener::hold_local_files(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) {
    const std::filesystem::path path = canonical_or_given(p);
    // A refused file is skipped without a message here; open_one repeats the check and shows it.
    if (docs_.label_for_path(path) || refusal(path)) continue;
    if (windows_.create_held_doc_window(DocSource::local(path), display_file_name(path),
                                        path_extension_lower(path))) {
      // Recorded only once the window exists, so a path in `held_` that has no open window later
      // means that the window was closed.
      held_.insert(path);
    }
  }
}

std::vector<std::string> DocOpener::refuse_local_files(const std::vector<std::string>& paths) {
  std::vector<std::string> held;
  for (const std::string& p : paths) {
    const std::filesystem::path path = canonical_or_given(p);
    // The hold ends even when the window is already gone; only labels still open are returned, for
    // the caller to deal with.
    if (held_.erase(path) > 0) {
      if (auto label = docs_.label_for_path(path)) held.push_back(*label);
    }
    if (watcher_) watcher_->local_file_settled_main(p, false);
  }
  return held;
}

std::optional<std::pair<std::string, std::string>> DocOpener::refusal(
    const std::filesystem::path& path) {
  const std::string name = display_file_name(path);
  // The extension is tested first, so a file of another type is refused without touching the disk.
  if (!is_office_extension(path_extension_lower(path))) {
    return std::pair{kCantOpenTitle, not_office_text(name)};
  }
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // Only a regular file opens: a folder, a device or a pipe is no document.
  if (ec || !std::filesystem::is_regular_file(status)) {
    return std::pair{kNotFoundTitle, not_found_text(name)};
  }
  const auto size = std::filesystem::file_size(path, ec);
  // The file can vanish between the two calls, so a failed size query counts as not found.
  if (ec) return std::pair{kNotFoundTitle, not_found_text(name)};
  if (size > kMaxOpenBytes) return std::pair{kTooLargeTitle, too_large_text(name)};
  // A file that may not be read says so here, by name, rather than in an empty window later.
  if (auto why = read_refused(path)) return std::pair{kCantOpenTitle, unreadable_text(name, *why)};
  return std::nullopt;
}

bool DocOpener::open_one(const std::filesystem::path& given) {
  const std::filesystem::path path = canonical_or_given(given);
  // Taken out of `held_` before anything else, so each outcome below ends the hold and a later
  // open of the same path is treated as new.
  const bool was_held = held_.erase(path) > 0;
  if (auto open = docs_.label_for_path(path)) {
    if (was_held) {
      // A held file enters the recent list only now, when it is really opened, not when its window
      // was prepared.
      recent_.add(path);
      windows_.release_held(*open);
    }
    windows_.focus_document(*open);
    return true;
  }
  // Its window was closed while it waited: the person no longer wants it.
  if (was_held) return false;
  if (auto refused = refusal(path)) {
    windows_.show_message(refused->first, refused->second);
    return false;
  }
  recent_.add(path);
  return windows_.create_doc_window(DocSource::local(path), display_file_name(path),
                                    path_extension_lower(path), std::nullopt);
}

void DocOpener::new_untitled_document(std::string_view ext) {
  const std::string e = normalized_ext(ext);
  // The count is taken before the window is created, so the new document doesn't count itself.
  windows_.create_doc_window(DocSource::new_document(),
                             untitled_name(e, docs_.count_new_documents()), e, std::nullopt);
}

namespace {

// The editable copy of a browser PDF beside it; why not (a dialog's text). Blocking pool.
util::Result<std::filesystem::path> edited_copy_of(const std::filesystem::path& path) {
  const std::string name = display_file_name(path);
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  const bool regular = !ec && std::filesystem::is_regular_file(status);
  // The size is read only for a regular file; the shared `ec` then carries a failure of either
  // call into the test below.
  const auto size = regular ? std::filesystem::file_size(path, ec) : 0;
  if (!regular || ec || size > kMaxOpenBytes) return util::fail(pdf_unreadable_text(name));
  const auto copy = edited_copy_path(path);
  if (!copy) return util::fail(pdf_copy_failed_text(name, "every name for the copy is taken"));
  // Never over a file: one that appeared since the name was chosen fails the copy.
  if (!std::filesystem::copy_file(path, *copy, std::filesystem::copy_options::none, ec) || ec) {
    // A copy that broke off (a full disk) is ours and half a file: it goes. A file that was
    // there first is another's and stays.
    if (ec != std::errc::file_exists) {
      std::error_code ignored;
      std::filesystem::remove(*copy, ignored);
    }
    return util::fail(pdf_copy_failed_text(name, ec ? ec.message() : "the copy failed"));
  }
  return *copy;
}

}  // namespace

void DocOpener::open_file_from_browser(const std::filesystem::path& path) {
  (void)work_.pool.spawn_blocking(
      [this, path, &loop = work_.loop, alive = std::weak_ptr<bool>(alive_)] {
        // Runs on the pool thread and touches no member: the loop was captured by reference
        // beforehand, and `this` is only passed on to the posted task.
        util::Result<std::filesystem::path> copy = edited_copy_of(path);
        loop.post([this, alive, copy = std::move(copy)] {
          // Back on the loop, the opener may be gone. The flag is checked before any member is
          // used; an expired pointer and a false value both drop the result, though the copy stays
          // on disk.
          if (auto a = alive.lock(); !a || !*a) return;
          if (!copy) {
            windows_.show_message(kCantOpenTitle, copy.error());
            return;
          }
          // This bypasses refusal(), which would turn a PDF away by its extension; edited_copy_of
          // has made its own checks of type and size.
          recent_.add(*copy);
          windows_.create_doc_window(DocSource::local(*copy), display_file_name(*copy), "pdf",
                                     std::nullopt);
        });
      });
}

void DocOpener::open_file_dialog(const std::string& parent_label) {
  dialogs_.open_files(open_dialog_request(recent_.list(), parent_label),
                      [this](std::vector<std::string> picked) {
                        // Picked files go through the gate instead of straight to open_local_file.
                        // An empty selection does nothing.
                        if (!picked.empty()) gate_.open_local_file_gated(picked);
                      });
}

// Works like the overload above, but reads the copies from the given object instead of `offline_`
// and returns whether the window was created, where the other returns true regardless.
bool DocOpener::open_offline_copy(offline::OfflineCopies& copies, const std::string& file_id) {
  const std::optional<std::filesystem::path> path = copies.cloud_cache_path(file_id);
  std::error_code ec;
  if (!path || !std::filesystem::is_regular_file(*path, ec)) return false;
  std::optional<std::string> open = docs_.label_for_path(*path);
  if (!open) open = docs_.label_for_source(DocSource::office(file_id));
  if (open) {
    windows_.focus_document(*open);
    return true;
  }
  std::string name = "Document.docx";
  for (const offline::CloudCopy& c : copies.cloud_cache_entries()) {
    if (c.file_id == file_id) name = c.name;
  }
  return windows_.create_doc_window(DocSource::local(*path), name, path_extension_lower(name),
                                    file_id);
}

}  // namespace qm::docs
