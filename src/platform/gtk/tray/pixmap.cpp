/*
 * Turns a tray image, given as PNG bytes or as raw RGBA, into ARGB bitmaps at icon sizes. The
 * image is first decoded to one GdkPixbuf, which is then scaled down to each listed size below its
 * longer side, and every result is copied out byte by byte. A small image is also passed on
 * unscaled. Nothing is ever enlarged.
 */
#include "platform/gtk/tray/pixmap.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

namespace qm::platform::gtk {
namespace {

// Must stay ascending: the loop in tray_pixmaps stops at the first size that is not smaller than
// the image.
constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128};
constexpr int kLargestWhole = 128;
// Limits each side of raw RGBA input, which also keeps the int product width * 4 small.
constexpr int kLargestRgba = 1024;

// Borrows the pixbuf. It reads one byte per channel with red first, which is why decode turns down
// other sample depths and colour spaces.
TrayPixmap argb_of(GdkPixbuf* pixbuf) {
  int width = gdk_pixbuf_get_width(pixbuf);
  int height = gdk_pixbuf_get_height(pixbuf);
  int channels = gdk_pixbuf_get_n_channels(pixbuf);
  // Rows may be padded, so each one is found by the stride and not by width * channels.
  size_t stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  TrayPixmap out{width, height, {}};
  out.argb.reserve(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const guint8* row = pixels + y * stride;
    for (int x = 0; x < width; ++x) {
      const guint8* p = row + x * channels;
      // Alpha goes first: R, G, B, A of 10, 20, 30, 255 becomes 255, 10, 20, 30. Without an alpha
      // channel the pixel is opaque.
      out.argb.push_back(channels == 4 ? p[3] : 0xFF);
      out.argb.push_back(p[0]);
      out.argb.push_back(p[1]);
      out.argb.push_back(p[2]);
    }
  }
  return out;
}

// A new reference to the decoded image, or null.
GdkPixbuf* decode(const TrayImage& image) {
  // PNG data wins when both forms are set; width, height and rgba are then not looked at.
  if (image.png.empty()) {
    if (image.width <= 0 || image.height <= 0 || image.width > kLargestRgba ||
        image.height > kLargestRgba ||
        image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) {
      return nullptr;
    }
    // g_bytes_new copies the pixels and the pixbuf keeps its own reference to the bytes, so the
    // result does not depend on the image's lifetime.
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                                  image.height, image.width * 4);
    g_bytes_unref(bytes);
    return pixbuf;
  }
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  bool written = gdk_pixbuf_loader_write(loader, image.png.data(), image.png.size(), nullptr);
  // A separate statement, so that the loader is closed even after a failed write, as
  // GdkPixbufLoader requires before its last reference goes.
  bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf && (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
                 gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB)) {
    pixbuf = nullptr;
  }
  // The loader owns the pixbuf, so a reference is taken before the loader is let go.
  if (pixbuf) g_object_ref(pixbuf);
  g_object_unref(loader);
  return pixbuf;
}

}  // namespace

std::vector<TrayPixmap> tray_pixmaps(const TrayImage& image) {
  GdkPixbuf* pixbuf = decode(image);
  if (!pixbuf) return {};
  int width = gdk_pixbuf_get_width(pixbuf);
  int height = gdk_pixbuf_get_height(pixbuf);
  int longer = std::max(width, height);
  std::vector<TrayPixmap> out;
  for (int size : kSizes) {
    if (size >= longer) break;
    // Keeps the proportions: 200x100 at size 16 gives 16x8. A thin 300x10 would give a height of
    // 0, which is raised to 1.
    int w = std::max(1, width * size / longer);
    int h = std::max(1, height * size / longer);
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, w, h, GDK_INTERP_HYPER);
    if (!scaled) continue;
    out.push_back(argb_of(scaled));
    g_object_unref(scaled);
  }
  // A 48x48 image yields 16, 22, 24 and 32 from the loop and 48 here; a 200x200 one ends with the
  // scaled 128.
  if (longer <= kLargestWhole) out.push_back(argb_of(pixbuf));
  g_object_unref(pixbuf);
  return out;
}

}  // namespace qm::platform::gtk
