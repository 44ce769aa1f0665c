/*
 * Tracks which shortcuts are registered and delivers presses and releases to the handler for those
 * alone. Each register or unregister attempt is logged before it can fail, so calls() lists
 * refused attempts too.
 */
#include "platform/fake/fake_global_shortcuts.h"

#include <algorithm>

namespace qm::platform::fake {

util::Status FakeGlobalShortcuts::register_shortcut(const KeyCombo& shortcut) {
  calls_.push_back("register " + key_combo_text(shortcut));
  if (unavailable_) return util::fail(*unavailable_);
  // Comes before the held-elsewhere test, so repeating a registration succeeds without a duplicate
  // entry, even if the combination was marked as held afterwards.
  if (is_registered(shortcut)) return {};
  if (std::find(held_elsewhere_.begin(), held_elsewhere_.end(), shortcut) !=
      held_elsewhere_.end()) {
    return util::fail(key_combo_text(shortcut) + " is held by another program");
  }
  registered_.push_back(shortcut);
  return {};
}

util::Status FakeGlobalShortcuts::unregister_shortcut(const KeyCombo& shortcut) {
  calls_.push_back("unregister " + key_combo_text(shortcut));
  if (unavailable_) return util::fail(*unavailable_);
  std::erase(registered_, shortcut);
  return {};
}

bool FakeGlobalShortcuts::is_registered(const KeyCombo& shortcut) const {
  return std::find(registered_.begin(), registered_.end(), shortcut) != registered_.end();
}

bool FakeGlobalShortcuts::fire(const KeyCombo& shortcut, ShortcutState state) {
  if (!is_registered(shortcut)) return false;
  // Without a handler the event still counts as delivered.
  if (handler_) handler_(shortcut, state);
  return true;
}

}  // namespace qm::platform::fake
