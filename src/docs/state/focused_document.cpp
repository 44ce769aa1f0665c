/*
 * Resolves a window label to a document label. The remembered label stands in only when no window
 * has the focus, and losing the focus does not clear it.
 */
#include "docs/state/focused_document.h"

namespace qm::docs {

std::optional<std::string> focused_document(Docs& docs, const platform::WindowManager& windows) {
  std::optional<std::string> candidate;
  for (const platform::WindowInfo& w : windows.windows()) {
    if (w.focused) {
      candidate = w.label;
      break;
    }
  }
  if (!candidate) candidate = docs.last_focused.copy();
  if (!candidate) return std::nullopt;
  // "doctabs-3" does not start with "doc-", so the two prefix tests cannot both match one label.
  if (candidate->starts_with(kDocTabsPrefix)) {
    auto tabs = docs.tab_windows.lock();
    auto it = tabs->find(*candidate);
    return it == tabs->end() ? std::nullopt : it->second.active;
  }
  if (candidate->starts_with(kDocPrefix)) {
    if (docs.open_docs.lock()->contains(*candidate)) return candidate;
  }
  return std::nullopt;
}

void remember_focus(Docs& docs, const std::string& label, bool focused) {
  if (focused) *docs.last_focused.lock() = label;
}

}  // namespace qm::docs
