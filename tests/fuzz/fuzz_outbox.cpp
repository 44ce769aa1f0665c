// "outbox.bin" comes from disk, the status body and the assistant answer from the service: none
// may crash, an outbox that reads must write back to the same queue, and the answers must stay
// in their ranges.
#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "offline/state/outbox.h"
#include "offline/transfers/service_transfers.h"
#include "util/strict_json.h"

#include <nlohmann/json.hpp>

namespace {

void check(const std::string& text) {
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
}

}  // namespace

// The JSON writer recurses once a level, and a sanitizer's frames are several times larger than
// the program's: the deepest values the queue takes would overflow the fuzzer's own stack, so
// each input runs on a thread with room for them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::size_t{256} << 20);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    check(*static_cast<std::string*>(arg));
    return nullptr;
  };
  if (pthread_create(&thread, &attr, run, &text) != 0) std::abort();
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return 0;
}
