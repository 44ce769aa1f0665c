/*
 * Lets an op on a worker thread wait for work that finishes elsewhere, and wraps common answers.
 * The waiter and the finishing side share one signal, so a late finish after a time-out still has
 * something valid to set.
 */
#include "browser/pageops/op_helpers.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "browser/model/browser.h"
#include "util/json_text.h"

namespace qm::browser::pageops {

namespace {

// Set once by whichever thread finishes the work; outlives a waiter that gave up.
struct Signal {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  void set() {
    {
      // Setting the flag under the mutex keeps a waiter from missing it between its check and its
      // sleep.
      std::lock_guard lock(mutex);
      done = true;
    }
    cv.notify_all();
  }
  bool wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, limit, [&] { return done; });
  }
};

}  // namespace

bool wait_for(PageOpContext& context,
              const std::function<void(std::function<void()> done)>& start) {
  auto signal = std::make_shared<Signal>();
  start([signal] { signal->set(); });
  return signal->wait(context.ui_limit);
}

util::Status run_on_ui_and_wait(PageOpContext& context, std::function<void()> step) {
  auto signal = std::make_shared<Signal>();
  // After a time-out the step can still run, so it must not refer to the caller's locals. Calling
  // this on the UI thread would block the loop the step waits for.
  util::Status posted = context.host.post_ui([signal, step = std::move(step)] {
    step();
    signal->set();
  });
  if (!posted) return posted;
  if (!signal->wait(context.ui_limit)) return util::fail("timeout");
  return {};
}

core::Answer null_answer() {
  return core::Answer::null();
}

core::Answer json_answer(const Json& value) {
  return core::Answer::json(util::json_text(value));
}

}  // namespace qm::browser::pageops
