/*
 * Builds a window's menu bar from a copy of the language setting, so that the settings lock is not
 * held during translation.
 */
#include "browser/menu/browser_menu.h"
#include "browser/model/browser.h"
#include "browser/windows/window_translations.h"

namespace qm::browser {

std::optional<platform::Menu> browser_menu_bar(Browser& browser) {
  const std::string language = browser.settings.lock()->language;
  auto menu = build_browser_menu(language, translate_label);
  if (!menu.ok()) return std::nullopt;
  return std::move(*menu);
}

}  // namespace qm::browser
