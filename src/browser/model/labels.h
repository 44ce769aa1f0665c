#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::browser {

struct Browser;

// The labels of browser windows and web views. One counter numbers windows, tabs and pop-ups
// alike, so no number repeats in a process: the first window is "browser-1", its first tab
// "btab-1-2", the next window "browser-3".
inline constexpr std::string_view kChromeViewPrefix = "bchrome-";
inline constexpr std::string_view kTabViewPrefix = "btab-";
inline constexpr std::string_view kPopupWindowPrefix = "bpopup-";

// The next number of the counter; any thread.
std::uint32_t new_label_number(Browser& browser);

std::string window_label(std::uint32_t n);
std::string tab_label(std::uint32_t window_n, std::uint32_t tab_n);
std::string popup_label(std::uint32_t n);

// "browser-" n to "bchrome-" n; none for another label.
std::optional<std::string> chrome_label(std::string_view window_label);
// "btab-" n "-" m to "browser-" n; none for another label.
std::optional<std::string> window_label_of_tab(std::string_view tab_label);

}  // namespace qm::browser
