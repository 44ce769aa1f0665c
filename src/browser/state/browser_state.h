#pragma once

#include <memory>
#include <mutex>
#include <thread>

#include "browser/model/browser.h"
#include "browser/model/browser_env.h"
#include "browser/storage/persistence.h"

namespace qm::browser {

// Owns the one `Browser` of the program: made by the composition root and handed to whatever
// needs the record.
class BrowserStateHolder {
 public:
  // `clock` paces the persistence thread; without one it runs in real time.
  explicit BrowserStateHolder(BrowserEnv env, std::shared_ptr<PersistClock> clock = nullptr);
  // Stops the persistence thread and waits for it (a save under way is finished).
  ~BrowserStateHolder();
  BrowserStateHolder(const BrowserStateHolder&) = delete;
  BrowserStateHolder& operator=(const BrowserStateHolder&) = delete;

  // The record, built on the first call: it reads the browser folder's JSON files and starts the
  // persistence thread, which loads the history. Callers that arrive during that first call wait
  // for it, so nobody sees the record before its files are read. Any thread.
  std::shared_ptr<Browser> browser_state();

 private:
  BrowserEnv env_;
  std::shared_ptr<PersistClock> clock_;
  std::once_flag once_;
  std::shared_ptr<Browser> browser_;
  std::thread persistence_;
};

}  // namespace qm::browser
