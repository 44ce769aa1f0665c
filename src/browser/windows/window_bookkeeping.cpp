#include "browser/windows/window_bookkeeping.h"

#include <optional>

#include "browser/model/browser.h"
#include "browser/storage/history_file.h"
#include "browser/windows/chrome_state.h"
#include "core/window_labels.h"

namespace qm::browser {

bool forget_browser_window(Browser& b, const std::string& label) {
  if (label.size() < 8 || !label.starts_with(core::kBrowserWindowPrefix)) return false;
  std::optional<BrowserWindow> removed;
  {
    auto windows = b.windows.lock();
    auto it = windows->find(label);
    if (it != windows->end()) {
      removed = std::move(it->second);
      windows->erase(it);
    }
  }
  // However it was closed, a plain window's going changes what the next start reopens.
  if (removed && !removed->is_private) b.session_dirty = true;
  bool dropped = false;
  if (removed && removed->is_private) {
    auto downloads = b.downloads.lock();
    dropped = std::erase_if(*downloads, [](const Download& d) { return d.is_private; }) > 0;
  }
  // The other chromes count running downloads; they must not go on counting the dropped ones.
  if (dropped) push_all_chrome_states(b);
  save_history(b);
  return removed.has_value();
}

std::size_t history_count(Browser& b) {
  return b.history.lock()->size();
}

}  // namespace qm::browser
