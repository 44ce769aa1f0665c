#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "util/result.h"

namespace qm::offline {

// What the document commands (cache, session, assistant) ask of the offline state. Any thread
// except where noted; none waits on the UI thread's behalf, so never call the cookie one there.
class OfflineDocAnswers {
 public:
  virtual ~OfflineDocAnswers() = default;
  // Blocking pool. Seals the bytes as the offline copy of the service file `file_id`, with its
  // name and the version text as sent; the error text on failure.
  virtual util::Status cache_cloud_copy(const std::string& file_id, const std::string& name,
                                        const std::string& version,
                                        std::span<const std::uint8_t> bytes) = 0;
  // The next sync pass is due now.
  virtual void offline_sync_due_now() = 0;
  // Blocking pool. Copies the main window's "qmk_session" cookie into the web view `label` when
  // it lacks one; answers whether the main window holds it.
  virtual bool share_session_cookie(const std::string& label) = 0;
  // Queues an assistant request of the document `doc_name` (`body_json`: compact JSON, members
  // in the order received); the new item's id, or the error text.
  virtual util::Result<std::string> queue_ai_request(const std::string& doc_name,
                                                     const std::string& body_json) = 0;
  // After taking every item with the id `take` (when given): the document's queued assistant
  // items in queue order, as a JSON array text of {"id","body","queued_ms","result"} objects.
  virtual std::string ai_queued_items(const std::string& doc_name,
                                      const std::optional<std::string>& take) = 0;
};

}  // namespace qm::offline
