#pragma once

#include <gtk/gtk.h>

namespace qm::platform::gtk {

// True when the window manager names this top-level window as the active one
// (_NET_ACTIVE_WINDOW). An active key grab -- a global shortcut held down -- takes the toolkit's
// focus away from the window for as long as the keys are down, while the desktop still has it
// active; this answers what the person sees. False without an X11 window manager that says.
bool is_desktop_active_window(GtkWidget* toplevel);

}  // namespace qm::platform::gtk
