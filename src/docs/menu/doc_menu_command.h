#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qm::docs {

inline constexpr char kNoOfflineCopyTitle[] = "Can't open the offline copy";
inline constexpr char kNoOfflineCopyText[] = "This document has no offline copy on this computer.";

// What the document menus act on. UI thread.
class DocMenuTarget {
 public:
  virtual ~DocMenuTarget() = default;
  // The document the person works in.
  virtual std::optional<std::string> focused_document() = 0;
  // The open document's extension; nothing when it is not open.
  virtual std::optional<std::string> ext_of(const std::string& label) = 0;
  virtual void open_file_dialog(const std::optional<std::string>& parent) = 0;
  // A new document through the session gate.
  virtual void new_document(const std::string& ext) = 0;
  virtual void page_command(const std::string& label, const std::string& command_json) = 0;
  // The window with the input focus goes to full screen or back.
  virtual void toggle_fullscreen() = 0;
  virtual void open_pack_window() = 0;
  virtual void toggle_prefer_tabs() = 0;
  virtual void clear_recent() = 0;
  // False when the service file has no offline copy here.
  virtual bool open_offline_copy(const std::string& file_id) = 0;
  // Opens the recent file at that place; nothing past the end of the list.
  virtual void open_recent(std::size_t index) = 0;
  virtual void show_message(const std::string& title, const std::string& text) = 0;
  // The document action of that name (a row of doc_action_rows) on `label`; another name does
  // nothing.
  virtual void doc_action(const std::string& label, std::string_view action) = 0;
};

// "pptx" for slides, "xlsx" for sheets, else "docx".
std::string same_kind_ext(std::string_view ext);

// Runs a "doc:" menu id; false for any other id (the shell's own, such as "quit").
bool doc_menu_command(std::string_view id, DocMenuTarget& target);

}  // namespace qm::docs
