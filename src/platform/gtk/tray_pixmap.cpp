/*
 * Converts a tray image to one ARGB bitmap at its own size, without scaling. Raw RGBA is checked
 * and reordered directly, while PNG data goes through a GdkPixbufLoader first; both end in the
 * same byte-reordering loop.
 */
#include "platform/gtk/tray_pixmap.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace qm::platform::gtk {
namespace {

// The stride is in bytes and may exceed width * channels, since decoded rows can be padded.
TrayPixmap from_rgba(int width, int height, const std::uint8_t* rgba, size_t stride, int channels) {
  TrayPixmap out{width, height, {}};
  out.argb.reserve(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = rgba + y * stride;
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = row + x * channels;
      // Moves alpha to the front: R, G, B, A becomes A, R, G, B, with 255 for images that have no
      // alpha.
      out.argb.push_back(channels == 4 ? p[3] : 0xFF);
      out.argb.push_back(p[0]);
      out.argb.push_back(p[1]);
      out.argb.push_back(p[2]);
    }
  }
  return out;
}

}  // namespace

std::optional<TrayPixmap> tray_pixmap(const TrayImage& image) {
  if (image.png.empty()) {
    // The buffer must match the size exactly: 16x16 needs 1024 bytes.
    if (image.width <= 0 || image.height <= 0 || image.width > 1024 || image.height > 1024 ||
        image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) {
      return std::nullopt;
    }
    return from_rgba(image.width, image.height, image.rgba.data(),
                     static_cast<size_t>(image.width) * 4, 4);
  }
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return std::nullopt;
  std::optional<TrayPixmap> out;
  bool read = gdk_pixbuf_loader_write(loader, image.png.data(), image.png.size(), nullptr);
  // The close stands first so that it runs even after a failed write.
  if (gdk_pixbuf_loader_close(loader, nullptr) && read) {
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 &&
        gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB) {
      // Copies the pixels while the loader, which owns the pixbuf, is still alive.
      out = from_rgba(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
                      gdk_pixbuf_read_pixels(pixbuf), gdk_pixbuf_get_rowstride(pixbuf),
                      gdk_pixbuf_get_n_channels(pixbuf));
    }
  }
  g_object_unref(loader);
  return out;
}

}  // namespace qm::platform::gtk
