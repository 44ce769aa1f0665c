#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/tray.h"

namespace qm::platform::gtk {

// An image in the tray protocol's form: ARGB32 pixels in network byte order, rows top to bottom.
struct TrayPixmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> argb;
};

// Decodes the PNG or converts the RGBA pixels; nullopt when the image cannot be read.
std::optional<TrayPixmap> tray_pixmap(const TrayImage& image);

}  // namespace qm::platform::gtk
