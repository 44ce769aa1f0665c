#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/desktop_identity.h"
#include "platform/notifications.h"

namespace qm::platform::gtk {

struct NotificationIdentity {
  std::string app_name;
  std::string icon;           // an icon theme name
  std::string desktop_entry;  // without ".desktop"; empty: the desktop's default sender
};
// The program's name, and its identifier as icon and entry.
NotificationIdentity notification_identity(const DesktopIdentity& identity);

// org.freedesktop.Notifications on the session bus. A click is the "default" action. Signals are
// taken only from the bus peer that answered the notice's Notify call. All D-Bus work runs on the
// default main context; construct the object on the UI thread.
class DbusNotifications final : public Notifications {
 public:
  explicit DbusNotifications(NotificationIdentity identity);
  ~DbusNotifications() override;
  DbusNotifications(const DbusNotifications&) = delete;
  DbusNotifications& operator=(const DbusNotifications&) = delete;

  NoticeId show(const std::string& title, const std::string& body, std::function<void()> on_click,
                std::function<void(NoticeEnd)> on_closed) override;
  void withdraw(NoticeId id) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::atomic<NoticeId> next_id_{1};
};

}  // namespace qm::platform::gtk
