#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qm::platform {

// One entry of a file dialog's type list, e.g. {"Word documents", {"*.docx", "*.doc"}}.
struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;
};

// In each request, parent_label names the window the dialog belongs to (modal over it); empty for
// none.
struct OpenFileRequest {
  std::string title;
  std::vector<FileFilter> filters = {};
  bool multiple = false;
  std::string start_folder = {};  // empty: the toolkit's choice
  std::string parent_label = {};
  // The button that Return picks and that holds the keyboard first; none: the first one.
  std::optional<std::size_t> default_button = {};
  // False: the box blocks no other window and does not take the keyboard when it appears (keys
  // typed meanwhile go where they were meant); without a parent it stays above the others.
  bool modal = true;
};

struct SaveFileRequest {
  std::string title;
  std::vector<FileFilter> filters = {};
  std::string suggested_name = {};
  std::string start_folder = {};
  std::string parent_label = {};
  // The button that Return picks and that holds the keyboard first; none: the first one.
  std::optional<std::size_t> default_button = {};
  // False: the box blocks no other window and does not take the keyboard when it appears (keys
  // typed meanwhile go where they were meant); without a parent it stays above the others.
  bool modal = true;
};

// A save dialog's answer: the path as chosen, and the index in the request's filters of the type
// chosen with it (none when the request had no filters or the toolkit does not tell).
struct SavedFile {
  std::string path;
  std::optional<std::size_t> filter = {};
  bool operator==(const SavedFile&) const = default;
};

struct FolderRequest {
  std::string title;
  std::string start_folder = {};
  std::string parent_label = {};
  // The button that Return picks and that holds the keyboard first; none: the first one.
  std::optional<std::size_t> default_button = {};
  // False: the box blocks no other window and does not take the keyboard when it appears (keys
  // typed meanwhile go where they were meant); without a parent it stays above the others.
  bool modal = true;
};

enum class MessageKind { info, warning, error, question };

struct MessageRequest {
  std::string title;
  std::string text;
  MessageKind kind = MessageKind::info;
  std::vector<std::string> buttons = {};  // labels shown as given, left to right; empty: one "OK"
  std::string parent_label = {};
  // The button that Return picks and that holds the keyboard first; none: the first one.
  std::optional<std::size_t> default_button = {};
  // False: the box blocks no other window and does not take the keyboard when it appears (keys
  // typed meanwhile go where they were meant); without a parent it stays above the others.
  bool modal = true;
};

// Native file and message dialogs. Call on the UI thread; each answer arrives exactly once, later,
// on the UI thread. A dismissed dialog answers an empty list or std::nullopt, and so does a
// dialog whose parent window goes away.
class Dialogs {
 public:
  virtual ~Dialogs() = default;

  virtual void open_files(OpenFileRequest request,
                          std::function<void(std::vector<std::string> paths)> on_answer) = 0;
  virtual void save_file(SaveFileRequest request,
                         std::function<void(std::optional<SavedFile> file)> on_answer) = 0;
  virtual void pick_folder(FolderRequest request,
                           std::function<void(std::optional<std::string> path)> on_answer) = 0;
  // Answers the index of the chosen button in request.buttons.
  virtual void message(MessageRequest request,
                       std::function<void(std::optional<std::size_t> button)> on_answer) = 0;
};

}  // namespace qm::platform
