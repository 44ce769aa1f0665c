#pragma once

#include <optional>
#include <string>

#include "offline/state/offline.h"
#include "util/result.h"

namespace qm::offline {

inline constexpr std::size_t kMaxAiItems = 20;

// Queues an assistant request of the document named `doc` (`body_json` compact, its members in
// the order received) for the next flush; the pass is not made due. The id is the SHA-256 of
// the name, the time in decimal and the body. "not ready" before the state; "Too many queued
// requests." once 20 wait, of any document, answered or not.
util::Result<std::string> queue_ai_request(const OfflineSlot& slot, const std::string& doc,
                                           const std::string& body_json);

// After taking every item with the id `take` (the queue is saved also when none had it): the
// document's assistant items in queue order, as a JSON array text.
std::string ai_queued_items(const OfflineSlot& slot, const std::string& doc,
                            const std::optional<std::string>& take);

// {"id","body","queued_ms","result"} of an item of `doc`; none for another document's.
std::optional<std::string> ai_item_json(const std::string& doc, const AiItem& item);

}  // namespace qm::offline
