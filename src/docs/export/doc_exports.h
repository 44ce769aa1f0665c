#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "docs/export/save_formats.h"
#include "docs/state/docs_state.h"
#include "platform/dialogs.h"
#include "platform/user_folders.h"
#include "util/result.h"

namespace qm::docs {

// What saves and exports make happen beyond the record. Any thread: each posts to the UI
// thread what must run there.
class ExportSink {
 public:
  virtual ~ExportSink() = default;
  virtual void page_command(const std::string& label, const std::string& command_json) = 0;
  virtual void refresh_title(const std::string& label) = 0;
  // An error message box attached to the document's window; nobody waits for it.
  virtual void error_box(const std::string& label, const std::string& title,
                         const std::string& text) = 0;
  virtual void close_document(const std::string& label) = 0;
  virtual void add_recent(const std::filesystem::path& path) = 0;
  // The page loads the document's file again and shows the text.
  virtual void reload_from_disk(const std::string& label, const std::string& text) = 0;
  // The exported PDF in a print window.
  virtual void print_pdf(const std::string& name, std::vector<std::uint8_t> bytes) = 0;
  // The page was asked to save: a service that does not answer then shows at once.
  virtual void save_asked(const std::string& /*label*/) {}
};

// The page's answer to an export: the request's bytes.
struct ExportData {
  std::string label;
  std::uint32_t req = 0;
  std::uint64_t version = 0;
  std::vector<std::uint8_t> bytes;
};

// Save, Save As, conversions, export copies and printing: the native side asks the page for the
// bytes and decides where they go. UI thread, except `export_data`.
class DocExports {
 public:
  DocExports(Docs& docs, ExportSink& sink, platform::Dialogs& dialogs,
             const platform::UserFolders& folders)
      : docs_(docs), sink_(sink), dialogs_(dialogs), folders_(folders) {}

  void save_document(const std::string& label, bool close);
  void save_as_dialog(const std::string& label, bool pdf, bool close);
  // `chosen_type`: the extension of the type chosen in the dialog, when it told one.
  void save_as_to_path(const std::string& label, const std::filesystem::path& chosen,
                       const std::string& current_ext, bool pdf, bool close,
                       const std::optional<std::string>& chosen_type = std::nullopt);
  // Starts an export when the document has loaded; dropped otherwise.
  void request_export(const std::string& label, std::optional<std::filesystem::path> target,
                      const std::string& format, ExportKind kind, bool settles_conflict = false);
  // A conflict's copy was not written: the changed-on-disk question may be asked again.
  void conflict_unsettled(const std::string& label);
  void doc_saved(const std::string& label, std::uint32_t req, bool ok,
                 const std::optional<std::string>& error);
  void export_failed(const std::string& label, std::uint32_t req, const std::string& error);
  // Blocking pool: writes the bytes to the request's target. Errors are the command's answer.
  util::Status export_data(ExportData data);
  // The document now edits `path`, which holds `bytes` of `version`.
  void switch_to_saved_file(const std::string& label, const std::filesystem::path& path,
                            std::uint64_t version, std::span<const std::uint8_t> bytes);

 private:
  std::uint32_t next_req() { return docs_.next_req.fetch_add(1) + 1; }
  // Save As after its checks (and, for an added extension naming a file, the Replace answer).
  void save_as_choice_made(const std::string& label, const SaveAsChoice& choice, bool close);
  void begin_export(const std::string& label, std::uint32_t req,
                    std::optional<std::filesystem::path> target, const std::string& format,
                    ExportKind kind, bool settles_conflict = false);

  Docs& docs_;
  ExportSink& sink_;
  platform::Dialogs& dialogs_;
  const platform::UserFolders& folders_;
};

}  // namespace qm::docs
