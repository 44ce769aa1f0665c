#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/notifications.h"

namespace qm::platform::fake {

struct FakeNotice {
  NoticeId id = 0;
  std::string title;
  std::string body;
  bool clickable = false;  // shown with a click action
  bool open = true;        // not yet ended or withdrawn
  bool withdrawn = false;
};

// Records notices and lets a test act as the person at the desktop. show() may be called from
// any thread; the test's click() and close() call the callbacks on the test's thread.
class FakeNotifications final : public Notifications {
 public:
  NoticeId show(const std::string& title, const std::string& body, std::function<void()> on_click,
                std::function<void(NoticeEnd)> on_closed) override;
  void withdraw(NoticeId id) override;

  // While set, notices are recorded and end at once, inside show(), as refused.
  void refuse(bool on);
  // A click on the notice body: its click action, then its end as clicked. A notice without a
  // click action ends as dismissed, as a desktop closes it. False when the notice is not open.
  bool click(NoticeId id);
  // The notice ends for another reason (not clicked). False when it is not open.
  bool close(NoticeId id, NoticeEnd why);

  std::vector<FakeNotice> notices() const;
  std::size_t open_count() const;
  NoticeId last_id() const;

 private:
  struct Entry {
    FakeNotice notice;
    std::function<void()> on_click;
    std::function<void(NoticeEnd)> on_closed;
  };
  bool end(NoticeId id, bool clicked, NoticeEnd why);

  mutable std::mutex mutex_;
  std::map<NoticeId, Entry> entries_;
  NoticeId next_id_ = 1;
  bool refuse_ = false;
};

}  // namespace qm::platform::fake
