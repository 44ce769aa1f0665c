#pragma once

#include <filesystem>
#include <string>

namespace qm::offline {

// What the offline state tells the rest of the program. UI thread.
class OfflineEvents {
 public:
  virtual ~OfflineEvents() = default;
  // The session, the queue or the offline copies changed: the document windows get the session
  // state and their Open Recent again, and the tray reads "Documents: " + `sync_text`.
  virtual void offline_changed_main(const std::string& sync_text) = 0;
  // A user seen signed in is now signed out: the main window goes to the sign-in route.
  virtual void open_signin_main() = 0;
  // The service's version replaced the offline copy in `cache_file`: a window showing it reloads
  // with "Showing the Quillmark version.".
  virtual void reload_cloud_version_main(const std::filesystem::path& cache_file) = 0;
  // The window that shows the offline copy in `cache_file`; empty when none does.
  virtual std::string label_showing_main(const std::filesystem::path&) { return {}; }
};

}  // namespace qm::offline
