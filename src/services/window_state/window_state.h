#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window.h"

namespace qm::services {

// One window's record in the state file. Only size, position, maximized and decorated are
// restored; visible and fullscreen are written for completeness and never applied.
struct WindowState {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  int prev_x = 0;  // position before maximizing: where an unmaximized window returns to
  int prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
  bool operator==(const WindowState&) const = default;
};

// Keeps window geometry across runs in one JSON file keyed by window label. Document windows
// (labels beginning "doc") and "quick" are never tracked nor restored.
class WindowStateStore {
 public:
  explicit WindowStateStore(std::filesystem::path file);
  ~WindowStateStore();
  WindowStateStore(const WindowStateStore&) = delete;
  WindowStateStore& operator=(const WindowStateStore&) = delete;

  static bool tracks(std::string_view label);

  // Reads the file. A missing file is an empty store; an unreadable or invalid one is dropped
  // (answers false). Records of untracked labels and malformed records are skipped.
  bool load();
  // Writes every record, replacing the file in one rename.
  bool save() const;

  // Records the window's current geometry (tracked labels only).
  void capture(const platform::Window& window);
  std::optional<WindowState> get(const std::string& label) const;
  // Puts a saved size, position, maximized and decorated state into the options of a window
  // about to be made; nothing for untracked or unknown labels.
  void apply(platform::WindowOptions& options) const;

  // Captures on moves, resizes, minimise and close requests of tracked windows, and saves the
  // file when one closes or is destroyed; until detach() or the store goes away.
  void attach(platform::WindowManager& manager);
  void detach();

 private:
  std::filesystem::path file_;
  std::map<std::string, WindowState> states_;
  platform::WindowManager* manager_ = nullptr;
  std::uint64_t handler_ = 0;
};

}  // namespace qm::services
