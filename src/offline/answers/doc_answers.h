#pragma once

#include <functional>
#include <memory>
#include <string>

#include "offline/api/offline_copies.h"
#include "offline/api/offline_doc_answers.h"
#include "offline/state/offline.h"
#include "offline/sync/sync_pass.h"
#include "services/cookies/main_cookies.h"

namespace qm::offline {

// The offline state's answers to the document commands. `changed` tells the document windows
// and the tray (it posts, so it may run anywhere): a new offline copy, a queued request.
class StateDocAnswers final : public OfflineDocAnswers {
 public:
  StateDocAnswers(const OfflineSlot& slot, SyncPass& pass,
                  std::shared_ptr<services::MainCookieStore> cookies, std::string service_origin,
                  std::function<void()> changed)
      : slot_(slot),
        pass_(pass),
        cookies_(std::move(cookies)),
        origin_(std::move(service_origin)),
        changed_(std::move(changed)) {}

  util::Status cache_cloud_copy(const std::string& file_id, const std::string& name,
                                const std::string& version,
                                std::span<const std::uint8_t> bytes) override;
  void offline_sync_due_now() override { pass_.due_now(); }
  // Set once by the program that builds this, before any caching.
  void set_shown_copies(ShownCopies* shown) { shown_ = shown; }
  bool share_session_cookie(const std::string& label) override;
  util::Result<std::string> queue_ai_request(const std::string& doc_name,
                                             const std::string& body_json) override;
  std::string ai_queued_items(const std::string& doc_name,
                              const std::optional<std::string>& take) override;

 private:
  const OfflineSlot& slot_;
  SyncPass& pass_;
  std::shared_ptr<services::MainCookieStore> cookies_;
  const std::string origin_;
  std::function<void()> changed_;
  ShownCopies* shown_ = nullptr;
};

}  // namespace qm::offline
