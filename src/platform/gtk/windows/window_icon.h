#pragma once

#include "platform/gtk/gobject_ref.h"
#include "platform/window.h"

typedef struct _GdkPixbuf GdkPixbuf;

namespace qm::platform::gtk {

// The image as a pixbuf; empty when it cannot be read.
GObjectRef<GdkPixbuf> pixbuf_from_icon(const WindowIcon& icon);

// The base with the overlay scaled to half its size over its bottom right corner. Without a
// base, the overlay alone; without an overlay, the base.
GObjectRef<GdkPixbuf> icon_with_overlay(GdkPixbuf* base, GdkPixbuf* overlay);

}  // namespace qm::platform::gtk
