/*
 * Picks one window label by scanning the map with a privacy filter, ranking either by label text
 * or by window number. The two rankings can disagree: for "browser-9" with n 9 and "browser-10"
 * with n 10, the first picks "browser-9" and the second "browser-10". The answer is a copy, so the
 * window may be gone by the time it is used.
 */
#include "browser/windows/window_pickers.h"

#include "browser/model/browser.h"

namespace qm::browser {

namespace {

enum class Kind { any, plain, private_only };

bool wanted(const BrowserWindow& w, Kind kind) {
  switch (kind) {
    case Kind::plain:
      return !w.is_private;
    case Kind::private_only:
      return w.is_private;
    case Kind::any:
      break;
  }
  return true;
}

std::optional<std::string> greatest_label(Browser& b, Kind kind) {
  std::optional<std::string> best;
  auto windows = b.windows.lock();
  for (const auto& [label, w] : *windows) {
    if (wanted(w, kind) && (!best || label >= *best)) best = label;
  }
  return best;
}

std::optional<std::string> highest_number(Browser& b, Kind kind) {
  std::optional<std::string> best;
  std::uint32_t best_n = 0;
  auto windows = b.windows.lock();
  for (const auto& [label, w] : *windows) {
    // The `!best` test lets the first match in whatever its number, so a window numbered 0 can
    // still be picked.
    if (wanted(w, kind) && (!best || w.n >= best_n)) {
      best = label;
      best_n = w.n;
    }
  }
  return best;
}

}  // namespace

std::optional<std::string> latest_window_label(Browser& b) {
  return greatest_label(b, Kind::any);
}

std::optional<std::string> latest_plain_window_label(Browser& b) {
  return greatest_label(b, Kind::plain);
}

std::optional<std::string> newest_plain_window(Browser& b) {
  return highest_number(b, Kind::plain);
}

std::optional<std::string> newest_window_of_kind(Browser& b, bool is_private) {
  return highest_number(b, is_private ? Kind::private_only : Kind::plain);
}

}  // namespace qm::browser
