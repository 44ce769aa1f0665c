/*
 * Builds the text labels that name windows, tabs and pop-ups, and converts one kind into another.
 * A number drawn from the browser's counter is put behind a prefix; the reverse conversions look
 * only at the text, so they take no lock and do not tell whether the window still exists.
 */
#include "browser/model/labels.h"

#include "browser/model/browser.h"
#include "core/window_labels.h"

namespace qm::browser {

namespace {

bool all_digits(std::string_view text) {
  // The loop alone would accept an empty text, and a bare prefix would then count as a label.
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::uint32_t new_label_number(Browser& browser) {
  return browser.next_label.fetch_add(1) + 1;
}

std::string window_label(std::uint32_t n) {
  return std::string(core::kBrowserWindowPrefix) + std::to_string(n);
}

std::string tab_label(std::uint32_t window_n, std::uint32_t tab_n) {
  return std::string(kTabViewPrefix) + std::to_string(window_n) + "-" + std::to_string(tab_n);
}

std::string popup_label(std::uint32_t n) {
  return std::string(kPopupWindowPrefix) + std::to_string(n);
}

std::optional<std::string> chrome_label(std::string_view window) {
  if (!window.starts_with(core::kBrowserWindowPrefix)) return std::nullopt;
  const std::string_view n = window.substr(core::kBrowserWindowPrefix.size());
  if (!all_digits(n)) return std::nullopt;
  return std::string(kChromeViewPrefix) + std::string(n);
}

std::optional<std::string> window_label_of_tab(std::string_view tab) {
  if (!tab.starts_with(kTabViewPrefix)) return std::nullopt;
  const std::string_view rest = tab.substr(kTabViewPrefix.size());
  const std::size_t dash = rest.find('-');
  // Only the part before the first dash is checked: "btab-1-2" gives "browser-1", "btab--2" gives
  // none.
  if (dash == std::string_view::npos || !all_digits(rest.substr(0, dash))) return std::nullopt;
  return std::string(core::kBrowserWindowPrefix) + std::string(rest.substr(0, dash));
}

}  // namespace qm::browser
