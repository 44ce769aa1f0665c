#pragma once

#include <filesystem>
#include <functional>
#include <vector>

namespace qm::platform {

// Tells when something changes inside watched folders (a file made, written, replaced or
// removed there), except this program's own atomic writes (their temporaries). Folders on network
// mounts may never tell: users keep polling as well. UI thread; the handler runs on it.
class FolderMonitor {
 public:
  virtual ~FolderMonitor() = default;
  // From now on exactly these folders are watched; one that cannot be watched is passed over.
  virtual void watch_folders(const std::vector<std::filesystem::path>& folders) = 0;
  // Runs after changes in any watched folder (a burst may run it once); empty stops it.
  virtual void set_change_handler(std::function<void()> on_change) = 0;
};

}  // namespace qm::platform
