#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "docs/state/doc_source.h"
#include "docs/state/file_stamp.h"

namespace qm::docs {

// A version of the document's bytes that is still owed to its file.
struct OwedWrite {
  std::uint64_t version = 0;
  std::vector<std::uint8_t> bytes;
};

// What an export is for.
enum class ExportKind : int { save_as = 0, convert = 1, copy = 2, print = 3 };

// An export asked of the page and not answered yet.
struct ExportRequest {
  std::optional<std::filesystem::path> target;  // none for printing
  ExportKind kind = ExportKind::save_as;
  // The copy a changed-on-disk question was answered with: the question stands until it is
  // written.
  bool settles_conflict = false;
};

// One open document (one "doc-" web view).
struct OpenDoc {
  std::string handle;  // 32 lower-case hex characters, the secret of every doc_* call
  std::string name;
  std::string ext;  // lower case, without the dot
  DocSource source;
  std::optional<std::string> server_id;
  std::optional<std::string> write_error;
  std::optional<std::string> tab_window;
  std::optional<std::string> cloud_copy_of;
  std::optional<std::string> title_suffix;
  std::optional<OwedWrite> pending_write;
  std::optional<OwedWrite> held_write;
  std::optional<FileStamp> file_stamp;
  std::map<std::uint32_t, bool> close_after;
  std::map<std::uint32_t, ExportRequest> exports;
  std::uint64_t version = 0;
  std::uint64_t disk_version = 0;
  bool can_write = true;
  bool loaded = false;
  bool modified = false;
  bool online = true;
  // The page holds a save the silent service has not taken yet.
  bool save_waiting = false;
  bool conflict_prompted = false;
  bool closing = false;
  bool local_engine = false;
  bool waiting = false;
  bool engine_held = false;
  bool awaiting_gate = false;  // on the waiting page until the session gate lets it open
};

// One tabbed document window: its documents in tab order and the shown one.
struct TabWindow {
  std::vector<std::string> docs;
  std::optional<std::string> active;
};

}  // namespace qm::docs
