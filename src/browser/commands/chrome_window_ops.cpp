// The chrome operations on the window and its tab strip.
#include <algorithm>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "browser/commands/chrome_host.h"
#include "browser/commands/chrome_op_handlers.h"
#include "browser/commands/window_privacy.h"
#include "browser/model/browser.h"
#include "browser/model/op_args.h"
#include "browser/pages/internal_pages.h"
#include "browser/settings/set_setting.h"
#include "browser/settings/set_site.h"
#include "browser/state/browser_outside.h"

namespace qm::browser::chrome_ops {
namespace {

constexpr double kDefaultBarHeight = 84.0;

std::vector<std::string> tab_ids(Browser& b, const std::string& window) {
  std::vector<std::string> ids;
  auto windows = b.windows.lock();
  auto it = windows->find(window);
  if (it == windows->end()) return ids;
  for (const Tab& t : it->second.tabs) ids.push_back(t.id);
  return ids;
}

// Runs `change` on the window's record under the windows lock when there is one.
template <typename Change>
void change_window(const ChromeCall& c, Change change) {
  auto windows = c.browser.windows.lock();
  auto it = windows->find(c.window);
  if (it != windows->end()) change(it->second);
}

// Takes the tab `id` out of the strip and puts it back where `place` says, given the strip
// without it and the number of its pinned tabs; nothing when the tab is not in the strip.
template <typename Place>
void replace_tab(const ChromeCall& c, Place place) {
  const std::string id = c.args.text("id");
  change_window(c, [&](BrowserWindow& w) {
    auto& tabs = w.tabs;
    auto found = std::find_if(tabs.begin(), tabs.end(), [&](const Tab& t) { return t.id == id; });
    if (found == tabs.end()) return;
    Tab moved = std::move(*found);
    tabs.erase(found);
    const auto pinned = static_cast<std::size_t>(
        std::count_if(tabs.begin(), tabs.end(), [](const Tab& t) { return t.pinned; }));
    const std::size_t at = place(moved, pinned, tabs.size());
    tabs.insert(tabs.begin() + static_cast<std::ptrdiff_t>(at), std::move(moved));
  });
}

}  // namespace

core::Answer init(const ChromeCall& c) {
  return core::Answer::json(c.host.chrome_state(c.window));
}

// Nothing but the push: the chrome asks for its state again.
core::Answer copy(const ChromeCall&) {
  return core::Answer::null();
}

core::Answer set(const ChromeCall& c) {
  set_setting(c.browser, c.args.json());
  return core::Answer::null();
}

core::Answer site_set(const ChromeCall& c) {
  set_site(c.browser, c.args.json(), treated_as_private(c.browser, c.window));
  return core::Answer::null();
}

core::Answer new_window(const ChromeCall& c) {
  c.outside.open_browser_window_gated(c.args.optional_text("url"), c.args.flag("private"));
  return core::Answer::null();
}

core::Answer drag(const ChromeCall& c) {
  c.host.start_window_drag(c.window);
  return core::Answer::null();
}

core::Answer minimize(const ChromeCall& c) {
  c.host.minimize_window(c.window);
  return core::Answer::null();
}

// The opposite of the present state; a state that cannot be read counts as off.
core::Answer fullscreen(const ChromeCall& c) {
  c.host.set_fullscreen(c.window, !c.host.is_fullscreen(c.window).value_or(false));
  return core::Answer::null();
}

// The chrome's bar height, kept in 40..260; the default without a number.
core::Answer layout(const ChromeCall& c) {
  const auto h = c.args.number("h");
  change_window(c, [&](BrowserWindow& w) {
    w.bar_height = h ? std::clamp(*h, 40.0, 260.0) : kDefaultBarHeight;
  });
  c.host.layout_window(c.window);
  return core::Answer::null();
}

// A popup of the chrome open over the tab: the chrome view is drawn above the tab views.
core::Answer overlay(const ChromeCall& c) {
  const bool open = c.args.flag("open");
  change_window(c, [&](BrowserWindow& w) { w.overlay = open; });
  if (open) c.host.raise_chrome(c.window);
  c.host.layout_window(c.window);
  return core::Answer::null();
}

core::Answer new_tab(const ChromeCall& c) {
  c.host.create_tab(c.window, c.args.optional_text("url"), true, std::nullopt);
  return core::Answer::null();
}

core::Answer reopen(const ChromeCall& c) {
  c.host.reopen_tab(c.window);
  return core::Answer::null();
}

core::Answer open_page(const ChromeCall& c) {
  const std::string page = c.args.text("page");
  if (std::find(kInternalPageNames.begin(), kInternalPageNames.end(), page) !=
      kInternalPageNames.end())
    c.host.create_tab(c.window, internal_page_address(page), true, std::nullopt);
  return core::Answer::null();
}

// A negative index is the last tab, one that is no integer the first.
core::Answer activate_index(const ChromeCall& c) {
  const auto ids = tab_ids(c.browser, c.window);
  std::optional<std::string> tab;
  if (const auto i = c.args.count("i")) {
    if (*i < ids.size()) tab = ids[static_cast<std::size_t>(*i)];
  } else if (!ids.empty()) {
    tab = c.args.integer("i") ? ids.back() : ids.front();
  }
  if (tab) c.host.activate_tab(c.window, *tab);
  return core::Answer::null();
}

// A tab pinned goes to the end of the pinned ones, unpinned to the front of the others.
core::Answer pin(const ChromeCall& c) {
  replace_tab(c, [](Tab& moved, std::size_t pinned, std::size_t) {
    moved.pinned = !moved.pinned;
    return pinned;
  });
  return core::Answer::null();
}

// A tab stays inside its own group: pinned tabs first, the others behind them.
core::Answer move(const ChromeCall& c) {
  const std::uint64_t wanted = c.args.count("to").value_or(0);
  replace_tab(c, [wanted](const Tab& moved, std::size_t pinned, std::size_t size) {
    const std::uint64_t lo = moved.pinned ? 0 : pinned;
    const std::uint64_t hi = moved.pinned ? pinned : size;
    return static_cast<std::size_t>(std::clamp(wanted, lo, hi));
  });
  return core::Answer::null();
}

}  // namespace qm::browser::chrome_ops
