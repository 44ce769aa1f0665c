// The chrome operations on a tab's page: the active tab's, or the one `id` names. Back, Stop
// and Find go through the engine: the page neither sees nor stops them.

#include "browser/commands/chrome_host.h"
#include "browser/commands/chrome_op_handlers.h"
#include "browser/model/browser.h"
#include "browser/model/op_args.h"
#include "browser/pages/internal_pages.h"
#include "util/encoding.h"

namespace qm::browser::chrome_ops {
namespace {

// Returns a copy of the address, since the tab's record may change once the lock is released on
// return. An unknown window or tab gives none.
std::optional<std::string> tab_url(Browser& b, const std::string& window, const std::string& tab) {
  auto windows = b.windows.lock();
  auto it = windows->find(window);
  if (it == windows->end()) return std::nullopt;
  for (const Tab& t : it->second.tabs)
    if (t.id == tab) return t.url;
  return std::nullopt;
}

// Runs `act` on the call's tab when there is one; answers null either way.
template <typename Act>
core::Answer on_tab(const ChromeCall& c, Act act) {
  // The action runs before this returns, so the handlers' lambdas can capture the call by
  // reference.
  if (const auto tab = c.tab()) act(*tab);
  return core::Answer::null();
}

}  // namespace

core::Answer back(const ChromeCall& c) {
  return on_tab(c, [&](const std::string& tab) { c.host.step_tab(tab, PageStep::back); });
}

core::Answer forward(const ChromeCall& c) {
  return on_tab(c, [&](const std::string& tab) { c.host.step_tab(tab, PageStep::forward); });
}

core::Answer stop(const ChromeCall& c) {
  return on_tab(c, [&](const std::string& tab) { c.host.step_tab(tab, PageStep::stop); });
}

core::Answer reload(const ChromeCall& c) {
  return on_tab(c, [&](const std::string& tab) { c.host.reload_tab(tab); });
}

core::Answer print(const ChromeCall& c) {
  return on_tab(c, [&](const std::string& tab) { c.host.print_tab(tab); });
}

core::Answer devtools(const ChromeCall& c) {
  return on_tab(c, [&](const std::string& tab) { c.host.open_devtools(tab); });
}

core::Answer find(const ChromeCall& c) {
  return on_tab(c, [&](const std::string& tab) {
    c.host.find_in_tab(tab, c.args.text("q"), c.args.flag("back"));
  });
}

core::Answer find_clear(const ChromeCall& c) {
  // Uses the same host call as find, with an empty query and the search direction left forward.
  return on_tab(c, [&](const std::string& tab) { c.host.find_in_tab(tab, "", false); });
}

core::Answer focus_tab(const ChromeCall& c) {
  return on_tab(c, [&](const std::string& tab) { c.host.focus_tab(tab); });
}

core::Answer zoom(const ChromeCall& c) {
  return on_tab(c, [&](const std::string& tab) {
    // The first call takes the change and gives back the resulting zoom, which the second puts on
    // the view. Without a number the change is 0.0; when no zoom comes back the view gets 1.0.
    const auto zoom = c.host.set_tab_zoom(tab, c.args.number("delta").value_or(0.0));
    c.host.set_tab_view_zoom(tab, zoom.value_or(1.0));
  });
}

core::Answer activate(const ChromeCall& c) {
  return on_tab(c, [&](const std::string& tab) { c.host.activate_tab(c.window, tab); });
}

core::Answer close_tab(const ChromeCall& c) {
  return on_tab(c, [&](const std::string& tab) { c.host.close_tab(c.window, tab); });
}

// Closes the window's other tabs but the pinned ones.
core::Answer close_others(const ChromeCall& c) {
  return on_tab(c, [&](const std::string& tab) {
    // The ids are collected under the lock and the tabs closed after it is released, so the strip
    // is not walked while closing changes it. With A pinned, then B, C and D, and C kept, the list
    // is B and D.
    std::vector<std::string> others;
    {
      auto windows = c.browser.windows.lock();
      auto it = windows->find(c.window);
      if (it != windows->end())
        for (const Tab& t : it->second.tabs)
          if (t.id != tab && !t.pinned) others.push_back(t.id);
    }
    for (const std::string& other : others) c.host.close_tab(c.window, other);
    // Comes after the closing, so the kept tab ends up active even if another one was active
    // before. It also runs when there was nothing to close.
    c.host.activate_tab(c.window, tab);
  });
}

// A web page's source in a new tab.
core::Answer view_source(const ChromeCall& c) {
  return on_tab(c, [&](const std::string& tab) {
    const auto url = tab_url(c.browser, c.window, tab);
    // The prefix lets both http and https addresses through; other addresses open nothing. The
    // address is percent-encoded so that its own "?" and "&" stay part of the value of "u".
    if (url && url->starts_with("http"))
      c.host.create_tab(c.window,
                        internal_page_address("source") + "?u=" + util::percent_encode(*url), true,
                        std::nullopt);
  });
}

}  // namespace qm::browser::chrome_ops
