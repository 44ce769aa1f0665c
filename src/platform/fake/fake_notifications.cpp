/*
 * Stores each notice with its callbacks under a rising id and lets a test end it by a click or a
 * close. A notice ends at most once: whichever of ending and withdrawing comes first clears its
 * open flag, and later attempts do nothing. Callbacks run after the mutex is released, so they may
 * call back into this object.
 */
#include "platform/fake/fake_notifications.h"

namespace qm::platform::fake {

NoticeId FakeNotifications::show(const std::string& title, const std::string& body,
                                 std::function<void()> on_click,
                                 std::function<void(NoticeEnd)> on_closed) {
  NoticeId id;
  bool refused;
  {
    std::lock_guard lock(mutex_);
    id = next_id_++;
    refused = refuse_;
    // The clickable flag is read before on_click is moved away, as braced initialisers run left to
    // right. A refused notice leaves on_closed in the parameter, where the call below still needs
    // it.
    Entry e{{id, title, body, static_cast<bool>(on_click), !refused, false},
            std::move(on_click),
            refused ? nullptr : std::move(on_closed)};
    entries_.emplace(id, std::move(e));
  }
  if (refused && on_closed) on_closed(NoticeEnd::refused);
  return id;
}

void FakeNotifications::withdraw(NoticeId id) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end() || !it->second.notice.open) return;
  it->second.notice.open = false;
  it->second.notice.withdrawn = true;
  // Dropping both callbacks means a withdrawn notice reports no end.
  it->second.on_click = nullptr;
  it->second.on_closed = nullptr;
}

void FakeNotifications::refuse(bool on) {
  std::lock_guard lock(mutex_);
  refuse_ = on;
}

bool FakeNotifications::end(NoticeId id, bool clicked, NoticeEnd why) {
  std::function<void()> on_click;
  std::function<void(NoticeEnd)> on_closed;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end() || !it->second.notice.open) return false;
    it->second.notice.open = false;
    on_click = std::move(it->second.on_click);
    on_closed = std::move(it->second.on_closed);
  }
  if (clicked && on_click) {
    on_click();
  } else if (clicked) {
    // A click without a click action replaces the caller's reason, so on_closed receives dismissed
    // instead of clicked.
    why = NoticeEnd::dismissed;
  }
  if (on_closed) on_closed(why);
  return true;
}

bool FakeNotifications::click(NoticeId id) {
  return end(id, true, NoticeEnd::clicked);
}

bool FakeNotifications::close(NoticeId id, NoticeEnd why) {
  return end(id, false, why);
}

std::vector<FakeNotice> FakeNotifications::notices() const {
  std::lock_guard lock(mutex_);
  std::vector<FakeNotice> out;
  for (const auto& [id, e] : entries_) out.push_back(e.notice);
  return out;
}

std::size_t FakeNotifications::open_count() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& [id, e] : entries_) n += e.notice.open ? 1 : 0;
  return n;
}

NoticeId FakeNotifications::last_id() const {
  std::lock_guard lock(mutex_);
  // Gives 0 until the first notice is shown, since ids start at 1.
  return next_id_ - 1;
}

}  // namespace qm::platform::fake
