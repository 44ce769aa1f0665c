/*
 * Carries the document commands' calls to the free functions that work on the offline state in
 * `slot_`. Caching a copy and queuing a request also run `changed_`, but only after they
 * succeeded.
 */
#include "offline/answers/doc_answers.h"

#include "offline/answers/ai_queue.h"
#include "offline/answers/session_cookie.h"
#include "offline/state/cloud_cache.h"

namespace qm::offline {

util::Status StateDocAnswers::cache_cloud_copy(const std::string& file_id, const std::string& name,
                                               const std::string& version,
                                               std::span<const std::uint8_t> bytes) {
  // The `offline::` prefix is needed: inside the class the bare name finds this method, which
  // hides the free function. `shown_` is null until set_shown_copies ran.
  auto cached = offline::cache_cloud_copy(slot_, file_id, name, version, bytes, shown_);
  // The document windows' Open Recent lists the offline copies.
  if (cached && changed_) changed_();
  return cached;
}

bool StateDocAnswers::share_session_cookie(const std::string& label) {
  return offline::share_session_cookie(*cookies_, origin_, label);
}

util::Result<std::string> StateDocAnswers::queue_ai_request(const std::string& doc_name,
                                                            const std::string& body_json) {
  auto id = offline::queue_ai_request(slot_, doc_name, body_json);
  // Calling an empty std::function throws, hence the test of `changed_` besides the result's.
  if (id && changed_) changed_();
  return id;
}

std::string StateDocAnswers::ai_queued_items(const std::string& doc_name,
                                             const std::optional<std::string>& take) {
  return offline::ai_queued_items(slot_, doc_name, take);
}

}  // namespace qm::offline
