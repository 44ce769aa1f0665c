#include "browser/tabs/tab_popups.h"
#include "browser/remote/user_agent.h"

#include <utility>

#include "browser/model/browser.h"
#include "browser/model/labels.h"
#include "browser/navigation/new_window.h"
#include "browser/tabs/tabs.h"
#include "platform/event_loop.h"
#include "platform/window.h"

namespace qm::browser {
namespace {

// The view asked to close (its page called window.close()): its window goes, after the signal.
void close_popup_later(BrowserUi& ui, const std::string& window) {
  ui.app.platform.loop.post([&ui, window] {
    if (platform::Window* w = ui.app.platform.windows.window(window)) w->destroy();
  });
}

void settle(BrowserUi& ui, const std::string& tab, const std::string& url,
            const std::string& window, const std::optional<platform::Size>& requested) {
  platform::Window* w = ui.app.platform.windows.window(window);
  if (!w) return;
  const NewWindowVerdict v = new_window_verdict(ui.browser, tab, url, requested);
  if (v.kind == NewWindowVerdict::Kind::popup) {
    w->set_inner_size(v.size);
    w->show();
    w->focus();
    return;
  }
  w->destroy();
  if (v.kind == NewWindowVerdict::Kind::tab)
    (void)create_tab(ui, v.window, v.url, true, TabPlace{true, v.index});
}

// Marks the press as used by the tab; false when it was used already (or the tab is gone).
bool take_activation(Browser& b, const std::string& tab, std::uint64_t activation) {
  auto windows = b.windows.lock();
  for (auto& [label, w] : *windows) {
    for (Tab& t : w.tabs) {
      if (t.id != tab) continue;
      if (t.used_activation == activation) return false;
      t.used_activation = activation;
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<platform::NewWindowTarget> tab_new_window(BrowserUi& ui, const std::string& tab,
                                                        const platform::NewWindowRequest& request,
                                                        EquipPopup equip) {
  // A page's own script opens nothing: no pop-up floods from a load script or a timer.
  if (!request.user_gesture) return std::nullopt;
  const std::string url = request.url.empty() ? "about:blank" : request.url;
  // What no size could make into a window is refused before anything is made.
  const NewWindowVerdict first = new_window_verdict(ui.browser, tab, url, std::nullopt);
  if (first.kind == NewWindowVerdict::Kind::deny) return std::nullopt;
  // The first window.open of a click uses the click up; the handler's further calls open nothing.
  if (request.activation != 0 && !take_activation(ui.browser, tab, request.activation))
    return std::nullopt;
  bool is_private = false;
  {
    auto windows = ui.browser.windows.lock();
    auto it = windows->find(first.window);
    is_private = it != windows->end() && it->second.is_private;
  }

  const std::string label = popup_label(new_label_number(ui.browser));
  platform::WindowOptions options;
  options.label = label;
  options.title = kPopupTitle;
  options.size = kPopupDefault;
  options.visible = false;
  if (!ui.app.platform.windows.create_window(options)) return std::nullopt;

  platform::NewWindowTarget target;
  target.window_label = label;
  target.view.label = label;
  target.view.user_agent = kDesktopUserAgent;
  // The engine keeps the opener's data store for the new view; this names it for the record.
  if (is_private) target.view.private_session = first.window;
  target.created = [&ui, label, is_private, equip = std::move(equip)](platform::WebView& view) {
    if (equip) equip(view, is_private);
    view.handlers().close_requested = [&ui, label] { close_popup_later(ui, label); };
  };
  target.ready = [&ui, tab, url, label](std::optional<platform::Size> requested) {
    settle(ui, tab, url, label, requested);
  };
  return target;
}

}  // namespace qm::browser
