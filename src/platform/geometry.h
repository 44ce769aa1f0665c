/*
 * Gives plain integer value types for sizes, points and rectangles, zero by default and equal when
 * all their fields match.
 */
#pragma once

namespace qm::platform {

// Logical pixels throughout.
struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

}  // namespace qm::platform
