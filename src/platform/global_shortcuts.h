#pragma once

#include <functional>

#include "platform/key_combo.h"
#include "util/result.h"

namespace qm::platform {

enum class ShortcutState { pressed, released };

// Receives every press and release of a registered shortcut, on the UI thread.
using ShortcutHandler = std::function<void(const KeyCombo& shortcut, ShortcutState state)>;

// System-wide key combinations that reach the program whichever window has the focus. Every
// call is made on the UI thread.
class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;

  // Set once, when the application is built; events before it are dropped.
  virtual void set_handler(ShortcutHandler handler) = 0;

  // Fails with why the system refused it (another program holds the
  // key, the display offers no key grabs, ...). Registering a shortcut this program already
  // holds succeeds.
  virtual util::Status register_shortcut(const KeyCombo& shortcut) = 0;
  // A shortcut that is not registered is no error.
  virtual util::Status unregister_shortcut(const KeyCombo& shortcut) = 0;
  // Whether this program holds `shortcut`.
  virtual bool is_registered(const KeyCombo& shortcut) const = 0;
};

}  // namespace qm::platform
