#include "browser/commands/ui_wait.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/event_loop.h"

namespace qm::browser {
namespace {

struct AnswerSlot {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<core::Answer> answer;
  bool closed = false;

  void put(std::optional<core::Answer> a) {
    std::lock_guard lock(mutex);
    if (closed) return;
    answer = std::move(a);
    closed = true;
    ready.notify_all();
  }
};

// The sending end: closes the slot without an answer when the step is dropped unrun.
struct Sender {
  Sender(std::shared_ptr<AnswerSlot> s, std::function<core::Answer()> f)
      : slot(std::move(s)), step(std::move(f)) {}
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  std::shared_ptr<AnswerSlot> slot;
  std::function<core::Answer()> step;
  ~Sender() { slot->put(std::nullopt); }
  void run() {
    try {
      slot->put(step());
    } catch (const std::exception& e) {
      slot->put(core::Answer::error(e.what()));
    }
  }
};

}  // namespace

UiWaiter::UiWaiter(platform::EventLoop& loop, Options options) : loop_(loop), options_(options) {}

core::Answer UiWaiter::run(std::function<core::Answer()> step) {
  // Waiting on the UI thread for the UI thread would never end.
  if (loop_.is_ui_thread()) return step();
  if (waiting_.fetch_add(1) >= options_.max_waiting) {
    waiting_.fetch_sub(1);
    return core::Answer::error(kTimeout);
  }
  auto slot = std::make_shared<AnswerSlot>();
  auto sender = std::make_shared<Sender>(slot, std::move(step));
  std::optional<core::Answer> answer;
  try {
    loop_.post([sender] { sender->run(); });
    sender.reset();
    std::unique_lock lock(slot->mutex);
    slot->ready.wait_for(lock, options_.limit, [&] { return slot->closed; });
    // Closing it here drops whatever the step answers later.
    slot->closed = true;
    answer = std::move(slot->answer);
  } catch (const std::exception& e) {
    answer = core::Answer::error(e.what());
  }
  waiting_.fetch_sub(1);
  return answer ? std::move(*answer) : core::Answer::error(kTimeout);
}

}  // namespace qm::browser
