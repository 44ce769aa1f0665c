#pragma once

#include <string>

namespace qm::platform::gtk {

// The X keysym name of a canonical key name of KeyCombo ("Enter" is "Return", "Q" is "q"), for
// XStringToKeysym and gdk_keyval_from_name alike. A name it does not know comes back as given.
std::string keysym_name(const std::string& key);

}  // namespace qm::platform::gtk
