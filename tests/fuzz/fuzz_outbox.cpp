// "outbox.bin" comes from disk, the status body and the assistant answer from the service: none
// may crash, an outbox that reads must write back to the same queue, and the answers must stay
// in their ranges.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "offline/state/outbox.h"
#include "offline/transfers/service_transfers.h"
#include "util/strict_json.h"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto outbox = qm::offline::parse_outbox(text)) {
    const std::string written = qm::offline::outbox_json(*outbox);
    auto again = qm::offline::parse_outbox(written);
    if (!again || qm::offline::outbox_json(*again) != written) std::abort();
  }
  // A request body from a page or an answer from the service, as the queue takes them in: what
  // is taken must come back from "outbox.bin" (a file that does not read loses every change).
  nlohmann::ordered_json value;
  if (qm::offline::json_depth(text) <= qm::offline::kMaxItemJsonDepth &&
      qm::util::parse_strict_json(text, value)) {
    const std::string compact =
        value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    qm::offline::Outbox stored;
    stored.items.emplace_back(
        qm::offline::AiItem{std::string(64, 'a'), "doc", compact, 1, compact});
    if (!qm::offline::parse_outbox(qm::offline::outbox_json(stored))) std::abort();
  }
  const std::uint32_t hours = qm::offline::grace_hours_of(text);
  if (hours < 1 || hours > 24) std::abort();
  const std::string answer = qm::offline::assistant_answer(200, text);
  nlohmann::json parsed;
  if (!qm::util::parse_strict_json(answer, parsed)) std::abort();
  if (parsed.is_object() && parsed["__status"] != 200) std::abort();
  return 0;
}
