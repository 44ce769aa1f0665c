/*
 * Reads the active-window property of the root window straight from the X server and compares it
 * with the top-level's own X id, so the answer does not wait on the toolkit's focus events.
 */
#include "platform/gtk/windows/active_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace qm::platform::gtk {

bool is_desktop_active_window(GtkWidget* toplevel) {
  GdkWindow* window = gtk_widget_get_window(toplevel);
  if (!window || !GDK_IS_X11_WINDOW(window) || !gtk_widget_get_mapped(toplevel)) return false;
  GdkScreen* screen = gdk_window_get_screen(window);
  if (!gdk_x11_screen_supports_net_wm_hint(screen,
                                           gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"))) {
    return false;
  }
  GdkDisplay* display = gdk_window_get_display(window);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(display);
  const int status =
      XGetWindowProperty(xdisplay, GDK_WINDOW_XID(gdk_screen_get_root_window(screen)),
                         gdk_x11_get_xatom_by_name_for_display(display, "_NET_ACTIVE_WINDOW"), 0, 1,
                         False, XA_WINDOW, &type, &format, &count, &after, &data);
  const bool failed = gdk_x11_display_error_trap_pop(display) != 0 || status != Success;
  bool active = false;
  // Xlib hands format 32 data back as an array of longs, eight bytes an item on 64-bit Linux,
  // hence the cast. Type, format and count are checked first, so exactly one window id is there to
  // read.
  if (!failed && data && type == XA_WINDOW && format == 32 && count == 1) {
    active = *reinterpret_cast<const unsigned long*>(data) == GDK_WINDOW_XID(window);
  }
  if (data) XFree(data);
  return active;
}

}  // namespace qm::platform::gtk
