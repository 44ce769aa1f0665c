#pragma once

#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "platform/folder_monitor.h"

namespace qm::platform::fake {

// Keeps the folders it was told to watch; a test tells of a change with `change()`.
class FakeFolderMonitor final : public FolderMonitor {
 public:
  std::vector<std::filesystem::path> folders;

  void watch_folders(const std::vector<std::filesystem::path>& f) override { folders = f; }
  void set_change_handler(std::function<void()> on_change) override {
    handler_ = std::move(on_change);
  }
  // As the desktop would tell of a change in a watched folder.
  void change() {
    if (handler_) handler_();
  }

 private:
  std::function<void()> handler_;
};

}  // namespace qm::platform::fake
