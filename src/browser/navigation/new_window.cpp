/*
 * Decides whether a page's request for a new window is denied, becomes a tab or becomes a pop-up.
 * The opener's label gives its window, the target's scheme is checked, and then the target and the
 * presence of a size choose between tab and pop-up. The windows lock is held only while the
 * opener's window is looked up.
 */
#include "browser/navigation/new_window.h"

#include <algorithm>

#include "browser/model/browser.h"
#include "browser/model/labels.h"
#include "util/url.h"

namespace qm::browser {

NewWindowVerdict new_window_verdict(Browser& browser, const std::string& opener_tab,
                                    const std::string& url_text,
                                    const std::optional<platform::Size>& requested) {
  NewWindowVerdict out;
  const auto window = window_label_of_tab(opener_tab);
  if (!window) return out;
  // A script's window.open() without a URL asks for a blank pop-up.
  const std::string target = url_text.empty() ? "about:blank" : url_text;
  const auto url = util::Url::parse(target);
  if (!url) return out;
  const std::string& scheme = url->scheme();
  if (scheme != "http" && scheme != "https" && scheme != "about") return out;

  const bool blank = target == "about:blank";
  // An https target without a size becomes a tab and with one a pop-up. Other about: targets
  // become tabs even with a size, while "about:blank" is a pop-up either way.
  if (!blank && (!requested || scheme == "about")) {
    auto windows = browser.windows.lock();
    auto w = windows->find(*window);
    if (w == windows->end()) return out;
    const auto& tabs = w->second.tabs;
    auto at =
        std::find_if(tabs.begin(), tabs.end(), [&](const Tab& t) { return t.id == opener_tab; });
    out.kind = NewWindowVerdict::Kind::tab;
    out.url = target;
    out.window = *window;
    // An opener at position 2 gives 3; an opener no longer in the list gives the end of the strip.
    out.index = at == tabs.end() ? tabs.size() : static_cast<std::size_t>(at - tabs.begin()) + 1;
    return out;
  }

  {
    auto windows = browser.windows.lock();
    auto w = windows->find(*window);
    out.is_private = w != windows->end() && w->second.is_private;
  }
  out.kind = NewWindowVerdict::Kind::popup;
  out.url = target;
  out.window = *window;
  // Each side is raised on its own: 100 by 500 becomes 320 by 500.
  out.size = requested ? platform::Size{std::max(requested->width, kPopupMinimum.width),
                                        std::max(requested->height, kPopupMinimum.height)}
                       : kPopupDefault;
  return out;
}

NewWindowVerdict open_popup_window(Browser& browser, const std::string& opener_tab,
                                   const std::string& url,
                                   const std::optional<platform::Size>& requested) {
  NewWindowVerdict out = new_window_verdict(browser, opener_tab, url, requested);
  // Drawn only for a pop-up, so denied requests and tabs use up no number.
  if (out.kind == NewWindowVerdict::Kind::popup) out.label = popup_label(new_label_number(browser));
  return out;
}

}  // namespace qm::browser
