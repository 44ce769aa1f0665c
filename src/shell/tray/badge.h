#pragma once

#include <cstdint>
#include <string>

#include "platform/window.h"
#include "shell/settings/shell_app.h"

namespace qm::shell {

inline constexpr std::uint32_t kMaxBadgeCount = 99999;

// The unread badge: a red dot of radius 7 in the middle of 16 by 16 pixels.
platform::WindowIcon badge_image();

// "Quillmark", or "Quillmark - 3 chat, 12 mail unread" with the parts that are not zero.
std::string badge_tooltip(std::uint32_t chat, std::uint32_t mail);

// UI thread: redraws the main window's badge, the dock's count and the tray tooltip from the two
// counts in Shared. Failures are ignored.
void update_badge(ShellApp& app);

}  // namespace qm::shell
