#pragma once

#include <cstdint>
#include <vector>

#include "platform/tray.h"

namespace qm::platform::gtk {

// An image in the tray protocol's form: ARGB32 pixels in network byte order, rows top to bottom.
struct TrayPixmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> argb;
};

// The image at the sizes tray hosts ask for: each of 16, 22, 24, 32, 48, 64 and 128 pixels (the
// longer side) that is no larger than the image, and the image itself when it is no larger than
// 128 pixels. Hosts pick the nearest, so a large icon need not cross the bus whole. Empty when
// the image cannot be read.
std::vector<TrayPixmap> tray_pixmaps(const TrayImage& image);

}  // namespace qm::platform::gtk
