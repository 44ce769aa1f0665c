/*
 * Keeps AI requests in the offline outbox and lists them as JSON for one document. The outbox
 * holds other kinds of item too, so the code here picks out the AiItem entries. Both entry points
 * take the offline state from the slot, then change the list and save it under one lock.
 */
#include "offline/answers/ai_queue.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <variant>

#include "util/crypto.h"
#include "util/encoding.h"
#include "util/json_text.h"

namespace qm::offline {

namespace {

constexpr char kTooDeep[] = "The request is nested too deeply to be queued.";

// Counts across all documents, so the limit is shared between them.
std::size_t ai_count(const Outbox& outbox) {
  return static_cast<std::size_t>(
      std::count_if(outbox.items.begin(), outbox.items.end(),
                    [](const OutboxItem& item) { return std::holds_alternative<AiItem>(item); }));
}

}  // namespace

util::Result<std::string> queue_ai_request(const OfflineSlot& slot, const std::string& doc,
                                           const std::string& body_json) {
  const auto offline = slot.get();
  if (!offline) return util::fail("not ready");
  // "outbox.bin" could not be read back with it, and every queued change would go with it.
  if (json_depth(body_json) > kMaxItemJsonDepth) return util::fail(kTooDeep);
  const std::uint64_t now = offline->clock().now_ms();
  // Equal requests for one document in the same millisecond get the same id, and taking that id
  // removes both.
  const std::string id = util::hex_lower(util::sha256(doc + std::to_string(now) + body_json));
  {
    auto locked = offline->lock();
    // Counting and adding under one lock keeps two callers from both filling the last place.
    if (ai_count(locked->outbox) >= kMaxAiItems) return util::fail("Too many queued requests.");
    locked->outbox.items.emplace_back(AiItem{id, doc, body_json, now, std::nullopt});
    offline->save_outbox(locked);
  }
  return id;
}

std::string ai_queued_items(const OfflineSlot& slot, const std::string& doc,
                            const std::optional<std::string>& take) {
  const auto offline = slot.get();
  if (!offline) return "[]";
  std::string out = "[";
  auto locked = offline->lock();
  if (take) {
    // Matches by id alone, whatever the document, and runs before the listing, so the taken item
    // is absent from the answer.
    std::erase_if(locked->outbox.items, [&](const OutboxItem& item) {
      const auto* a = std::get_if<AiItem>(&item);
      return a && a->id == *take;
    });
    offline->save_outbox(locked);
  }
  for (const OutboxItem& item : locked->outbox.items) {
    const auto* a = std::get_if<AiItem>(&item);
    if (!a) continue;
    if (auto json = ai_item_json(doc, *a)) {
      // Longer than "[" means an item was already written. Testing that instead of the loop
      // position keeps skipped items from leaving stray commas.
      if (out.size() > 1) out += ',';
      out += *json;
    }
  }
  return out + "]";
}

std::optional<std::string> ai_item_json(const std::string& doc, const AiItem& item) {
  if (item.doc != doc) return std::nullopt;
  // The stored texts are compact JSON already; written as they are, their order stays.
  const std::string id = util::json_text(nlohmann::json(item.id));
  // Body and result are inserted unescaped, so each must be valid JSON by itself or the whole
  // array breaks; an empty body becomes null.
  return "{\"id\":" + id + ",\"body\":" + (item.body.empty() ? "null" : item.body) +
         ",\"queued_ms\":" + std::to_string(item.queued_ms) +
         ",\"result\":" + (item.result ? *item.result : "null") + "}";
}

}  // namespace qm::offline
