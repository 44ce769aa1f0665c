#pragma once

#include <cstddef>
#include <string>

namespace qm::offline {

// What document windows show of the offline state. Any thread.
class OfflineDocsState {
 public:
  virtual ~OfflineDocsState() = default;
  // The session object the document pages get: {"online":…,"signed_in":…} and more.
  virtual std::string offline_session_json() = 0;
  // The sync text for titles of offline copies; "All synced" when nothing waits.
  virtual std::string offline_sync_text() = 0;
  // Saves that document pages hold while the service does not answer; they count as changes
  // waiting to sync. UI thread.
  virtual void set_waiting_saves(std::size_t /*count*/) {}
};

// Before the offline state exists: nothing known, nothing waiting.
class InterimOfflineDocsState final : public OfflineDocsState {
 public:
  std::string offline_session_json() override { return R"({"online":null,"signed_in":null})"; }
  std::string offline_sync_text() override { return "All synced"; }
};

}  // namespace qm::offline
