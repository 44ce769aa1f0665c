#pragma once

#include <chrono>
#include <string>

#include "core/commands/invocation.h"
#include "docs/state/docs_state.h"
#include "local/api/local_doc_host.h"
#include "offline/api/offline_doc_answers.h"
#include "services/cookies/main_cookies.h"

namespace qm::docs {

// An assistant request may take this long, all of it.
inline constexpr std::chrono::milliseconds kAssistantTimeout{150'000};

struct AssistantLinks {
  Docs& docs;
  local::LocalDocHost& host;
  services::MainCookieStore& cookies;
  offline::OfflineDocAnswers& offline;
  // "https://" + the service host; tests give a loopback server.
  std::string service_origin;
  std::chrono::milliseconds timeout = kAssistantTimeout;
};

// `doc_ai`: the service's document assistant for pages that cannot reach it with the user's
// cookies ("run", "status"), and the offline queue of assistant requests ("queue", "queued").
class AssistantCommand {
 public:
  explicit AssistantCommand(AssistantLinks links) : links_(std::move(links)) {}
  // Blocking pool: the cookie read waits for the UI thread and the request for the service.
  void doc_ai(core::Invocation call);

 private:
  // {"__status":0,"error":"offline"} when it could not be sent or took too long.
  core::Answer service_request(const std::string& path, const std::string* body_json);

  AssistantLinks links_;
};

}  // namespace qm::docs
