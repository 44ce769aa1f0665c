/*
 * Turns the offline state's fields into the text of one JSON object, reading them under a single
 * lock so that the members agree with one another.
 */
#include "offline/answers/session_json.h"

#include <nlohmann/json.hpp>

#include "offline/sync/sync_pass.h"
#include "util/json_text.h"

namespace qm::offline {

// The members come out in the order they are assigned, which ordered_json keeps; nlohmann's plain
// json would sort them by name.
std::string offline_session_json(const OfflineSlot& slot) {
  using Json = nlohmann::ordered_json;
  const auto offline = slot.get();
  if (!offline) return R"({"online":null,"signed_in":null})";
  const std::uint64_t now = offline->clock().now_ms();
  Json j;
  auto fields = offline->lock();
  switch (fields->online) {
    case Online::unknown:
      j["online"] = nullptr;
      break;
    case Online::online:
      j["online"] = true;
      break;
    case Online::offline:
      j["online"] = false;
      break;
  }
  j["signed_in"] = fields->signed_in ? Json(*fields->signed_in) : Json(nullptr);
  // An end equal to `now` already counts as past: with `now` at 5000, 5000 gives null and 5001
  // gives 5001.
  j["offline_grace_until"] = fields->grace_until && *fields->grace_until > now
                                 ? Json(*fields->grace_until)
                                 : Json(nullptr);
  j["offline_grace_hours"] = fields->grace_hours;
  j["pending"] = waiting_count(*fields);
  j["syncing"] = fields->syncing;
  j["sync_text"] = sync_text(*fields);
  return util::json_text(j);
}

}  // namespace qm::offline
