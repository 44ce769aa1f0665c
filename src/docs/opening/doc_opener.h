#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "docs/api/doc_open_watcher.h"
#include "docs/opening/doc_windows.h"
#include "docs/recent/recent_documents.h"
#include "docs/state/docs_state.h"
#include "offline/api/offline_copies.h"
#include "platform/dialogs.h"
#include "util/result.h"

namespace qm::docs {

inline constexpr std::uint64_t kMaxOpenBytes = 52'428'800;  // 50 MiB

// Where the Open dialog's picks go: through the session gate, back to `open_local_file`.
class OpenGate {
 public:
  virtual ~OpenGate() = default;
  virtual void open_local_file_gated(const std::vector<std::string>& paths) = 0;
};

// The "Open" dialog's request: several files of the nine office kinds, in the folder of the
// newest recent document.
platform::OpenFileRequest open_dialog_request(const std::vector<std::filesystem::path>& recent,
                                              const std::string& parent_label);

// The entry points that bring a document to a window. UI thread.
class DocOpener {
 public:
  DocOpener(Docs& docs, RecentDocuments& recent, DocWindows& windows, platform::Dialogs& dialogs,
            OpenGate& gate)
      : docs_(docs), recent_(recent), windows_(windows), dialogs_(dialogs), gate_(gate) {}

  // A service document asked for by a page of "main"; "invalid id" opens nothing.
  util::Status open_document_source(std::string_view kind, std::string_view id,
                                    std::string_view name);
  // Each path in turn; each failure gets its own dialog and the rest still open. The watcher
  // hears how each ended.
  void open_local_file(const std::vector<std::string>& paths);
  // Paths that will not open now (the sign-in comes first).
  void refuse_local_files(const std::vector<std::string>& paths);
  void set_watcher(DocOpenWatcher* watcher) { watcher_ = watcher; }
  // "docx", "xlsx" or "pptx" (anything else counts as "docx").
  void new_untitled_document(std::string_view ext);
  // A PDF shown in a browser tab: an editable copy beside it.
  void open_file_from_browser(const std::filesystem::path& path);
  void open_file_dialog(const std::string& parent_label);
  // The sealed offline copy of a service file: an open one brought forward, else a new window;
  // false when this computer holds no copy of it.
  bool open_offline_copy(offline::OfflineCopies& copies, const std::string& file_id);

 private:
  // Whether a window shows the file now.
  bool open_one(const std::filesystem::path& given);

  Docs& docs_;
  RecentDocuments& recent_;
  DocWindows& windows_;
  platform::Dialogs& dialogs_;
  OpenGate& gate_;
  DocOpenWatcher* watcher_ = nullptr;
};

// "Untitled document.docx", "Untitled spreadsheet 3.xlsx" and so on, for `open_new` New
// documents already open.
std::string untitled_name(std::string_view ext, std::size_t open_new);
// The first free name of "<stem> (edited).pdf" and its numbered forms; none when all are taken.
std::optional<std::filesystem::path> edited_copy_path(const std::filesystem::path& pdf);

}  // namespace qm::docs
