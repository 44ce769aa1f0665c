#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qm::platform {

// Why a notice ended.
enum class NoticeEnd {
  clicked,    // the person clicked the notice body
  expired,    // the desktop let it time out
  dismissed,  // the person closed it
  closed,     // closed on request
  undefined,  // the desktop gave no reason, or the notification service went away
  refused,    // never shown: no notification service, or it refused the notice
};

using NoticeId = std::uint64_t;

// Desktop notices. show() may be called from any thread and returns at once. For every notice
// on_closed runs exactly once, last; on_click runs at most once, before it, when the person
// clicks the notice body. Both run on the UI thread (the default main context). Texts are shown
// as plain text; callers cut them to length.
class Notifications {
 public:
  virtual ~Notifications() = default;

  // Without on_click the notice offers no click action.
  virtual NoticeId show(const std::string& title, const std::string& body,
                        std::function<void()> on_click,
                        std::function<void(NoticeEnd)> on_closed) = 0;
  // Takes the notice off the screen and drops its callbacks without calling them. Any thread.
  virtual void withdraw(NoticeId id) = 0;
};

}  // namespace qm::platform
