/*
 * Hands a shortened title and body to the platform's notifications and returns, binding the
 * caller's action to the app for a later click.
 */
#include "shell/notices.h"

#include "platform/notifications.h"
#include "util/text.h"

namespace qm::shell {

void show_notification(App& app, const std::string& title, const std::string& body,
                       ClickAction on_click) {
  std::function<void()> click;
  // An empty action must leave `click` empty: wrapped, it would throw on a click.
  if (on_click) {
    click = [&app, action = std::move(on_click)] { action(app); };
  }
  app.platform.notifications.show(util::cut_with_ellipsis(title, 120),
                                  util::cut_with_ellipsis(body, 400), std::move(click),
                                  [](platform::NoticeEnd) {});
}

}  // namespace qm::shell
