#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "browser/remote/user_agent.h"
#include "platform/geometry.h"

namespace qm::browser {

struct Browser;

inline constexpr char kPopupTitle[] = "Quillmark Browser";
inline constexpr platform::Size kPopupMinimum{320, 240};
inline constexpr platform::Size kPopupDefault{520, 640};

struct NewWindowVerdict {
  enum class Kind {
    deny,   // the page gets no window
    tab,    // deny, then open `url` as the active tab at `index` of `window`
    popup,  // a window `label` of `size` for the engine's new view
  };
  Kind kind = Kind::deny;
  std::string url;
  std::string window;  // tab: the opener's window; popup: the window whose data the view shares
  std::size_t index = 0;
  std::string label;
  platform::Size size;
  bool is_private = false;  // popup: the opener's window is private
  friend bool operator==(const NewWindowVerdict&, const NewWindowVerdict&) = default;
};

// open_popup_window without drawing a label (a pop-up's stays empty): for the view the engine
// makes before the size is known, whose window is named when it is made.
NewWindowVerdict new_window_verdict(Browser& browser, const std::string& opener_tab,
                                    const std::string& url,
                                    const std::optional<platform::Size>& requested);

// A page's request for a new window, by its opener tab, the target URL and the size it asked
// for (the engine knows it only once the new view is ready). Only http, https and about
// targets open anything: a sized http(s) target, or exactly "about:blank", is a pop-up, named
// from the browser's label counter; anything else becomes a tab right after the opener.
NewWindowVerdict open_popup_window(Browser& browser, const std::string& opener_tab,
                                   const std::string& url,
                                   const std::optional<platform::Size>& requested);

}  // namespace qm::browser
