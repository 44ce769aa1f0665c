#pragma once

#include "platform/gtk/gobject_ptr.h"
#include "platform/window.h"

typedef struct _GdkPixbuf GdkPixbuf;

namespace qm::platform::gtk {

// The image as a pixbuf; empty when it cannot be read.
GObjectPtr<GdkPixbuf> pixbuf_from_icon(const WindowIcon& icon);

// The base with the overlay scaled to half its size over its bottom right corner. Without a
// base, the overlay alone; without an overlay, the base.
GObjectPtr<GdkPixbuf> icon_with_overlay(GdkPixbuf* base, GdkPixbuf* overlay);

}  // namespace qm::platform::gtk
