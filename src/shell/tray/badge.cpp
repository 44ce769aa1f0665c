/*
 * Shows the unread chat and mail counts as a dot over the main window's icon, a number on the
 * launcher and the tray's tooltip. update_badge loads each count once and derives all three from
 * that pair, so they agree with each other.
 */
#include "shell/tray/badge.h"

#include <mutex>

#include "core/window_labels.h"
#include "platform/launcher_badge.h"
#include "platform/tray.h"
#include "shell/settings/shared.h"

namespace qm::shell {

platform::WindowIcon badge_image() {
  constexpr int kSize = 16;
  platform::WindowIcon image;
  image.width = kSize;
  image.height = kSize;
  image.rgba.reserve(kSize * kSize * 4);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      // Columns and rows run from 0 to 15, so the middle is 7.5. Pixel (7, 1) gives 0.25 + 42.25 =
      // 42.5 and is inside; (7, 0) gives 56.5 and stays transparent.
      const double dx = x - 7.5;
      const double dy = y - 7.5;
      const bool inside = dx * dx + dy * dy <= 49.0;
      image.rgba.insert(image.rgba.end(),
                        {0xD9, 0x2D, 0x20, inside ? std::uint8_t{255} : std::uint8_t{0}});
    }
  }
  return image;
}

std::string badge_tooltip(std::uint32_t chat, std::uint32_t mail) {
  std::string text = "Quillmark";
  if (chat == 0 && mail == 0) return text;
  text += " - ";
  if (chat != 0) text += std::to_string(chat) + " chat";
  if (chat != 0 && mail != 0) text += ", ";
  if (mail != 0) text += std::to_string(mail) + " mail";
  return text + " unread";
}

void update_badge(ShellApp& app) {
  const std::uint32_t chat = app.shared.badge_chat.load();
  const std::uint32_t mail = app.shared.badge_mail.load();
  if (platform::Window* main = app.platform.windows.window(core::kMainWindow)) {
    if (chat != 0 || mail != 0) {
      main->set_icon_overlay(badge_image());
    } else {
      main->set_icon_overlay(std::nullopt);
    }
  }
  // Zero is passed on as well, once nothing is unread.
  if (app.platform.launcher_badge) app.platform.launcher_badge->set_count(chat + mail);
  std::lock_guard lock(app.shared.tray_lock);
  if (app.shared.tray) app.shared.tray->set_tooltip(badge_tooltip(chat, mail));
}

}  // namespace qm::shell
