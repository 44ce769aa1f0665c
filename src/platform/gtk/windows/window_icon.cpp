/*
 * Turns icon images, given as PNG data or raw RGBA pixels, into pixbufs and combines a base icon
 * with a smaller overlay. Unusable input gives an empty reference, and combining leaves both
 * source pixbufs unchanged.
 */
#include "platform/gtk/windows/window_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

namespace qm::platform::gtk {

GObjectRef<GdkPixbuf> pixbuf_from_icon(const WindowIcon& icon) {
  if (!icon.png.empty()) {
    auto loader =
        GObjectRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) return {};
    const bool written =
        gdk_pixbuf_loader_write(loader.get(), icon.png.data(), icon.png.size(), nullptr);
    // A loader is always closed, also after a failed write.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    // The loader owns the pixbuf it returns, so a reference of our own is needed before the loader
    // goes away.
    return GObjectRef<GdkPixbuf>::sink(pixbuf);
  }
  // The sign checks come first because a negative size cast to size_t would turn huge. A 16x16
  // icon needs exactly 1024 bytes.
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
    return {};
  }
  auto pixbuf = GObjectRef<GdkPixbuf>::adopt(
      gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height));
  if (!pixbuf) return {};
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const std::size_t row = static_cast<std::size_t>(icon.width) * 4;
  for (int y = 0; y < icon.height; ++y) {
    // Copied row by row: the source is tightly packed, while a pixbuf row may end in padding.
    std::copy_n(icon.rgba.data() + y * row, row, pixels + static_cast<std::ptrdiff_t>(y) * stride);
  }
  return pixbuf;
}

GObjectRef<GdkPixbuf> icon_with_overlay(GdkPixbuf* base, GdkPixbuf* overlay) {
  if (!overlay) return GObjectRef<GdkPixbuf>::sink(base);
  if (!base) return GObjectRef<GdkPixbuf>::sink(overlay);
  // Makes a new pixbuf with an alpha channel, so the drawing below does not touch the base.
  auto out = GObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(base, FALSE, 0, 0, 0));
  if (!out) return GObjectRef<GdkPixbuf>::sink(base);
  const int w = gdk_pixbuf_get_width(base);
  const int h = gdk_pixbuf_get_height(base);
  const int ow = std::max(1, w / 2);
  const int oh = std::max(1, h / 2);
  const double sx = static_cast<double>(ow) / gdk_pixbuf_get_width(overlay);
  const double sy = static_cast<double>(oh) / gdk_pixbuf_get_height(overlay);
  // With a 48x48 base and a 16x16 overlay, the overlay is scaled by 1.5 to 24x24 and its origin
  // lands at (24, 24).
  gdk_pixbuf_composite(overlay, out.get(), w - ow, h - oh, ow, oh, w - ow, h - oh, sx, sy,
                       GDK_INTERP_BILINEAR, 255);
  return out;
}

}  // namespace qm::platform::gtk
