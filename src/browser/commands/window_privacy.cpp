/*
 * Answers privacy questions from the browser's window table.
 */
#include "browser/commands/window_privacy.h"

#include "browser/model/browser.h"

namespace qm::browser {

std::optional<bool> window_private(Browser& browser, const std::string& window) {
  auto windows = browser.windows.lock();
  auto it = windows->find(window);
  if (it == windows->end()) return std::nullopt;
  // The flag is copied out before the lock is released.
  return it->second.is_private;
}

bool treated_as_private(Browser& browser, const std::string& window) {
  // Only a known plain window yields false.
  return window_private(browser, window).value_or(true);
}

}  // namespace qm::browser
