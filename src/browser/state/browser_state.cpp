/*
 * Builds the browser record on first use and runs its persistence thread until the holder is
 * destroyed.
 */
#include "browser/state/browser_state.h"

#include "browser/storage/browser_files.h"

namespace qm::browser {

BrowserStateHolder::BrowserStateHolder(BrowserEnv env, std::shared_ptr<PersistClock> clock)
    : env_(std::move(env)),
      clock_(clock ? std::move(clock) : std::make_shared<SteadyPersistClock>()) {}

BrowserStateHolder::~BrowserStateHolder() {
  clock_->stop();
  // If the record was never asked for, no thread was started and there is nothing to join.
  if (persistence_.joinable()) persistence_.join();
}

std::shared_ptr<Browser> BrowserStateHolder::browser_state() {
  std::call_once(once_, [this] {
    auto browser = std::make_shared<Browser>(env_);
    load_browser_files(*browser);
    // Started after the files are loaded; the thread shares ownership of both objects.
    persistence_ = std::thread([browser, clock = clock_] { run_persistence(*browser, *clock); });
    browser_ = std::move(browser);
  });
  return browser_;
}

}  // namespace qm::browser
