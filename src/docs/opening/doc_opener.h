#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "docs/api/doc_open_watcher.h"
#include "docs/opening/doc_windows.h"
#include "docs/recent/recent_documents.h"
#include "docs/state/docs_state.h"
#include "engine/api/doc_routes.h"
#include "offline/api/offline_copies.h"
#include "platform/dialogs.h"
#include "platform/event_loop.h"
#include "util/result.h"
#include "util/worker_pool.h"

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
  // The copies of browser PDFs are made on `pool`; their windows open from `loop`.
  struct Work {
    util::WorkerPool& pool;
    platform::EventLoop& loop;
  };
  DocOpener(Docs& docs, RecentDocuments& recent, DocWindows& windows, platform::Dialogs& dialogs,
            OpenGate& gate, offline::OfflineCopies& offline, engine::DocEngine& engine, Work work)
      : docs_(docs),
        recent_(recent),
        windows_(windows),
        dialogs_(dialogs),
        gate_(gate),
        offline_(offline),
        engine_(engine),
        work_(work) {}
  ~DocOpener() { *alive_ = false; }
  DocOpener(const DocOpener&) = delete;
  DocOpener& operator=(const DocOpener&) = delete;

  // A service document asked for by a page of "main"; "invalid id" opens nothing. While the
  // service is offline and the pack is installed, its offline copy opens when it has one.
  util::Status open_document_source(std::string_view kind, std::string_view id,
                                    std::string_view name);
  // The sealed offline copy of a service file, focused when a window shows it already; false
  // when it has none.
  bool open_offline_copy(const std::string& file_id);
  // Each path in turn; each failure gets its own dialog and the rest still open. The watcher
  // hears how each ended.
  void open_local_file(const std::vector<std::string>& paths);
  // Paths whose verdict the session gate is still to give: each that would open gets its window
  // at once, held on its waiting page until `open_local_file` takes it on. A path that would
  // not open is left for then, when it says why.
  void hold_local_files(const std::vector<std::string>& paths);
  // Paths that will not open now (the sign-in comes first); answers the labels of the held
  // windows that showed them, which are the caller's to close.
  std::vector<std::string> refuse_local_files(const std::vector<std::string>& paths);
  void set_watcher(DocOpenWatcher* watcher) { watcher_ = watcher; }
  // "docx", "xlsx" or "pptx" (anything else counts as "docx").
  void new_untitled_document(std::string_view ext);
  // A PDF shown in a browser tab: an editable copy beside it, made on the pool; its window (or
  // why there is none) follows on the UI thread.
  void open_file_from_browser(const std::filesystem::path& path);
  void open_file_dialog(const std::string& parent_label);
  // The sealed offline copy of a service file: an open one brought forward, else a new window;
  // false when this computer holds no copy of it.
  bool open_offline_copy(offline::OfflineCopies& copies, const std::string& file_id);

 private:
  // Whether a window shows the file now.
  bool open_one(const std::filesystem::path& given);
  // Why the file cannot open (a dialog's title and text); nothing when it can.
  std::optional<std::pair<std::string, std::string>> refusal(const std::filesystem::path& path);

  Docs& docs_;
  RecentDocuments& recent_;
  DocWindows& windows_;
  platform::Dialogs& dialogs_;
  OpenGate& gate_;
  offline::OfflineCopies& offline_;
  engine::DocEngine& engine_;
  DocOpenWatcher* watcher_ = nullptr;
  Work work_;
  std::set<std::filesystem::path> held_;  // files whose windows wait for the gate
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// "Untitled document.docx", "Untitled spreadsheet 3.xlsx" and so on, for `open_new` New
// documents already open.
std::string untitled_name(std::string_view ext, std::size_t open_new);
// The first free name of "<stem> (edited).pdf" and its numbered forms; none when all are taken.
std::optional<std::filesystem::path> edited_copy_path(const std::filesystem::path& pdf);

}  // namespace qm::docs
