#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>

#include "offline/api/offline_doc_answers.h"
#include "services/cookies/main_cookies.h"

namespace qm::offline {

// Before the offline state answers: nothing cached or queued, and the cookie question answered
// from the main window's store alone (nothing is copied).
class InterimOfflineDocAnswers final : public OfflineDocAnswers {
 public:
  InterimOfflineDocAnswers(services::MainCookieStore& cookies, std::string service_host)
      : cookies_(cookies), service_host_(std::move(service_host)) {}

  util::Status cache_cloud_copy(const std::string&, const std::string&, const std::string&,
                                std::span<const std::uint8_t>) override {
    return util::fail("not ready");
  }
  void offline_sync_due_now() override {}
  bool share_session_cookie(const std::string&) override {
    return services::session_cookie_header(cookies_, service_host_).has_value();
  }
  util::Result<std::string> queue_ai_request(const std::string&, const std::string&) override {
    return util::fail("not ready");
  }
  std::string ai_queued_items(const std::string&, const std::optional<std::string>&) override {
    return "[]";
  }

 private:
  services::MainCookieStore& cookies_;
  std::string service_host_;
};

}  // namespace qm::offline
