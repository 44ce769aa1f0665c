#include "services/notices/notices.h"

#include <atomic>
#include <memory>
#include <utility>

#include "platform/event_loop.h"
#include "platform/notifications.h"
#include "util/text.h"

namespace qm::services {

bool Notices::take_click_slot() {
  if (pending_clicks_.fetch_add(1) >= kMaxWaitingClicks) {
    pending_clicks_.fetch_sub(1);
    return false;
  }
  return true;
}

// One notice that waits for a click. Touched on the UI thread only.
struct Notices::Waiting {
  ClickAction action;
  platform::TimerId watchdog = 0;
  bool settled = false;
};

// Gives the slot back, once, whichever way the wait ends.
void Notices::settle(core::App& app, Waiting& w) {
  if (w.settled) return;
  w.settled = true;
  w.action = nullptr;
  if (w.watchdog) app.platform.loop.cancel_timer(std::exchange(w.watchdog, 0));
  pending_clicks_.fetch_sub(1);
}

void Notices::show_on_ui(core::App& app, const std::string& title, const std::string& body,
                         ClickAction action) {
  if (!action) {
    app.platform.notifications.show(title, body, nullptr, [](platform::NoticeEnd) {});
    return;
  }
  auto w = std::make_shared<Waiting>();
  w->action = std::move(action);
  // Armed before the notice goes out: a refusal may end it inside show().
  w->watchdog = app.platform.loop.add_timer(kClickWaitMs, false, [this, &app, w] {
    w->watchdog = 0;
    settle(app, *w);
  });
  auto on_click = [&app, w] {
    if (w->settled || !w->action) return;
    auto run = std::move(w->action);
    w->action = nullptr;
    run(app);
  };
  auto on_closed = [this, &app, w](platform::NoticeEnd) { settle(app, *w); };
  app.platform.notifications.show(title, body, on_click, on_closed);
}

void Notices::show(core::App& app, const std::string& title, const std::string& body,
                   ClickAction on_click) {
  std::string cut_title = util::cut_with_ellipsis(title, kNoticeTitleChars);
  std::string cut_body = util::cut_with_ellipsis(body, kNoticeBodyChars);
  // Beyond the limit the notice still shows, without a click action.
  if (on_click && !take_click_slot()) on_click = nullptr;
  app.platform.loop.post(
      [this, &app, t = std::move(cut_title), b = std::move(cut_body),
       action = std::move(on_click)]() mutable { show_on_ui(app, t, b, std::move(action)); });
}

}  // namespace qm::services
