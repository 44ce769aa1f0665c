// What each "br:" id does.
#include <charconv>
#include <map>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser/commands/chrome_host.h"
#include "browser/commands/chrome_ops.h"
#include "browser/menu/browser_menu.h"
#include "browser/model/browser.h"
#include "browser/state/browser_outside.h"
#include "browser/state/browser_state.h"

namespace qm::browser {
namespace {

using nlohmann::json;

constexpr std::string_view kPrefix = "br:";

// The focused browser window, else the greatest label in byte order (so browser-9 before
// browser-10); none without any. The lock is not held while the windowing system is asked.
std::optional<std::string> target_window(Browser& browser, ChromeHost& host) {
  std::vector<std::string> labels;
  {
    auto windows = browser.windows.lock();
    for (const auto& [label, w] : *windows) labels.push_back(label);
  }
  for (const auto& label : labels)
    if (host.window_has_focus(label)) return label;
  if (labels.empty()) return std::nullopt;
  // The map iterates its keys in byte order, so the last label copied is the greatest.
  return labels.back();
}

// The tab after or before the active one, wrapping; none without an active tab in the strip.
std::optional<std::string> neighbour_tab(Browser& browser, const std::string& window, bool next) {
  auto windows = browser.windows.lock();
  auto it = windows->find(window);
  // The window can have closed since its label was chosen, because the lock was released in
  // between.
  if (it == windows->end() || !it->second.active) return std::nullopt;
  const auto& tabs = it->second.tabs;
  for (std::size_t k = 0; k < tabs.size(); ++k) {
    if (tabs[k].id != *it->second.active) continue;
    const std::size_t n = tabs.size();
    // Adding n before subtracting 1 keeps the unsigned index from wrapping below zero. With three
    // tabs, next from k = 2 gives 3 % 3 = 0, and previous from k = 0 gives 2 % 3 = 2. A single tab
    // is its own neighbour.
    return tabs[next ? (k + 1) % n : (k + n - 1) % n].id;
  }
  return std::nullopt;
}

// Keyed by the id without its prefix. The window.__B test makes a script do nothing in a page that
// has not defined that object.
const std::map<std::string_view, std::string_view> kChromeScripts = {
    {"location", "window.__B&&window.__B.focusOmnibox();"},
    {"find", "window.__B&&window.__B.openFind();"},
    {"find_next", "window.__B&&window.__B.findNext();"},
    {"bookmark", "window.__B&&window.__B.toggleBookmark();"},
    {"tab_search", "window.__B&&window.__B.openTabSearch();"},
};

// The scripts that put the caret in a field of the chrome page, which must then take the keys.
bool focuses_chrome_field(std::string_view cmd) {
  // The other scripts, find_next and bookmark, leave the keyboard focus where it is.
  return cmd == "location" || cmd == "find" || cmd == "tab_search";
}

const std::map<std::string_view, EditCommand> kEditCommands = {
    {"undo", EditCommand::undo},   {"redo", EditCommand::redo},
    {"cut", EditCommand::cut},     {"copy", EditCommand::copy},
    {"paste", EditCommand::paste}, {"select_all", EditCommand::select_all},
};

// The menu ids that run a row of the chrome op table, by its name, with its arguments.
constexpr MenuOp kMenuOps[] = {
    {"new_tab", "new_tab", "null"},
    {"close_tab", "close_tab", "null"},
    {"reopen", "reopen", "null"},
    {"print", "print", "null"},
    {"reload", "reload", "null"},
    {"stop", "stop", "null"},
    {"back", "back", "null"},
    {"forward", "forward", "null"},
    {"fullscreen", "fullscreen", "null"},
    {"view_source", "view_source", "null"},
    {"devtools", "devtools", "null"},
    {"minimize", "minimize", "null"},
    {"zoom_in", "zoom", R"({"delta":0.1})"},
    {"zoom_out", "zoom", R"({"delta":-0.1})"},
    {"zoom_reset", "zoom", R"({"delta":0})"},
    {"history", "open_page", R"({"page":"history"})"},
    {"bookmarks", "open_page", R"({"page":"bookmarks"})"},
    {"settings", "open_page", R"({"page":"settings"})"},
    {"downloads", "open_page", R"({"page":"downloads"})"},
};

const MenuOp* menu_op(std::string_view cmd) {
  for (const MenuOp& m : kMenuOps)
    if (m.id == cmd) return &m;
  return nullptr;
}

// Decides which ids command() claims before it looks for a window. A new window command must be
// known here as well as in the branches of command(), or its id is passed on to the next handler.
bool is_window_command(std::string_view cmd) {
  if (menu_op(cmd) || kChromeScripts.count(cmd) || kEditCommands.count(cmd)) return true;
  for (std::string_view c : {"close_window", "bookmarks_bar", "next_tab", "prev_tab", "maximize"})
    if (cmd == c) return true;
  // Any id starting with "tab" is claimed, so "tabx" gets as far as the number parsing in
  // command() and ends there without running an op.
  return cmd.starts_with("tab") && cmd != "tab_search";
}

}  // namespace

std::span<const MenuOp> menu_op_rows() {
  // The table has static storage, so the span stays valid for the whole run.
  return kMenuOps;
}

BrowserMenuCommands::BrowserMenuCommands(BrowserStateHolder& state, ChromeHost& host,
                                         ChromeOps& ops, BrowserOutside& outside)
    : state_(state), host_(host), ops_(ops), outside_(outside) {}

bool BrowserMenuCommands::command(const std::string& id) {
  // The menu bar also holds the ids "open" and "help", which lack the prefix and so are left to
  // the next handler.
  if (!std::string_view(id).starts_with(kPrefix)) return false;
  const std::string cmd = id.substr(kPrefix.size());
  // These ids and the two below need no target window and are not known to is_window_command(), so
  // they must be dealt with before that test.
  if (cmd == "open_browser" || cmd == "open") {
    outside_.show_browser_gated();
    return true;
  }
  if (cmd == "new_window" || cmd == "new_private") {
    outside_.open_browser_window_gated(std::nullopt, cmd == "new_private");
    return true;
  }
  if (!is_window_command(cmd)) return false;
  auto browser = state_.browser_state();
  const auto window = target_window(*browser, host_);
  // Without a window the command itself is not carried out: "br:reload" then only shows the
  // browser.
  if (!window) {
    outside_.show_browser_gated();
    return true;
  }
  // The op's answer is dropped: a menu gives no feedback of its own.
  if (const MenuOp* m = menu_op(cmd)) {
    ops_.run(*window, std::string(m->op), std::string(m->args));
  } else if (auto script = kChromeScripts.find(cmd); script != kChromeScripts.end()) {
    // The focus moves first, so that the chrome page already has the keyboard when the script puts
    // the caret in its field.
    if (focuses_chrome_field(cmd)) host_.focus_chrome(*window);
    host_.eval_in_chrome(*window, std::string(script->second));
  } else if (auto edit = kEditCommands.find(cmd); edit != kEditCommands.end()) {
    host_.edit_in_focused_view(*window, edit->second);
  } else if (cmd == "maximize") {
    host_.toggle_maximize_window(*window);
  } else if (cmd == "close_window") {
    host_.close_window(*window);
  } else if (cmd == "bookmarks_bar") {
    // The temporary lock ends with this statement, so the settings are unlocked before the op
    // runs. The op gets the opposite of the value read: true is sent as false.
    const bool shown = browser->settings.lock()->bookmarks_bar;
    ops_.run(*window, "set", json{{"bookmarks_bar", !shown}});
  } else if (cmd == "next_tab" || cmd == "prev_tab") {
    // The id is a copy and the windows lock is already released when the tab is activated. Without
    // a neighbour nothing happens, and the command still counts as dealt with.
    if (auto tab = neighbour_tab(*browser, *window, cmd == "next_tab"))
      host_.activate_tab(*window, *tab);
  } else {
    // Only ids starting with "tab" get this far, since is_window_command() let them through and
    // the branches above took the others. The rest after those three letters should be a number.
    const std::string_view digits = std::string_view(cmd).substr(3);
    std::uint32_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The whole rest must be digits that fit 32 bits; "tab3x" runs nothing. Menu numbers start at
    // 1 and the op's index at 0, so "tab3" sends 2, while "tab9" sends -1 for the item labelled
    // Last Tab.
    if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty())
      ops_.run(*window, "activate_index",
               json{{"i", n == 9 ? std::int64_t{-1} : std::int64_t{n} - 1}});
  }
  return true;
}

}  // namespace qm::browser
