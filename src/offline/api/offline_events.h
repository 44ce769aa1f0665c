#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qm::offline {

// What the offline state tells each of its subscribers. UI thread, except where noted.
class OfflineEvents {
 public:
  virtual ~OfflineEvents() = default;
  // The session, the queue or the offline copies changed; `sync_text` is what waits to sync
  // ("All synced" when nothing does).
  virtual void offline_changed_main(const std::string& sync_text) = 0;
  // A user seen signed in is now signed out.
  virtual void open_signin_main() = 0;
  // The service's version replaced the offline copy in `cache_file`: a window showing it reloads
  // with "Showing the Quillmark version.".
  virtual void reload_cloud_version_main(const std::filesystem::path& cache_file) = 0;
  // The window of this subscriber that shows the offline copy in `cache_file`; none when none
  // does. Any thread; it may take the documents' lock, so it is never asked with the offline
  // state's mutex held.
  virtual std::optional<std::string> label_showing(const std::filesystem::path&) {
    return std::nullopt;
  }
};

// Where the rest of the program subscribes to what the offline state tells. Any thread.
class OfflineEventSource {
 public:
  virtual ~OfflineEventSource() = default;
  // `events` hears of every change until `unsubscribe` with the id this returns.
  virtual std::uint64_t subscribe(OfflineEvents& events) = 0;
  virtual void unsubscribe(std::uint64_t id) = 0;
};

}  // namespace qm::offline
