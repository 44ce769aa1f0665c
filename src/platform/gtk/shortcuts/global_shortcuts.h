#pragma once

#include <memory>

#include "platform/global_shortcuts.h"

namespace qm::platform::gtk {

// Global shortcuts as passive key grabs on the X11 root window, on an X connection of their
// own watched by the UI thread's main context. Where there is no X11 display (no DISPLAY, a
// Wayland session) every registration fails with the reason.
std::unique_ptr<GlobalShortcuts> create_x11_global_shortcuts();

}  // namespace qm::platform::gtk
