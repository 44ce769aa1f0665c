#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_loop.h"
#include "platform/menu.h"
#include "platform/window.h"
#include "shell/settings/shell_app.h"

namespace qm::shell {

// The open document and browser windows, listed in the tray's "Open windows" submenu and in the
// main page's window pill.

struct WindowEntry {
  std::uint64_t n = 0;  // sort number, from the label; not in the JSON
  std::string id;       // the window label
  std::string kind;     // "doc", "browser" or "private"
  std::string title;    // at most 80 characters
  bool minimized = false;
  bool focused = false;
  bool operator==(const WindowEntry&) const = default;
};

inline constexpr char kWindowsSubmenuId[] = "win:tray";

// "browser-" labels ask the browser (unknown ones count as private); "doc-" and "doctabs-" are
// documents; nothing else is listed.
std::optional<std::string> window_kind(Shared& shared, const std::string& label);
// The number after the label's last "-" (a leading "+" allowed); 0 when it is none.
std::uint64_t window_sort_number(std::string_view label);
// The title as listed: the product suffixes taken off, trimmed, a default when empty, at most
// 80 characters.
std::string window_entry_title(std::string_view kind, std::string_view window_title);
// The entry of one native window; none when it is not listed (no kind, or hidden).
std::optional<WindowEntry> window_entry(Shared& shared, const platform::WindowInfo& window);

// id|kind|title|minimized|focused
std::string window_entry_signature(const WindowEntry& entry);
// The entry signatures, one a line.
std::string window_list_signature(const std::vector<WindowEntry>& entries);
// {"focused","id","kind","minimized","title"}, compact.
std::string window_entry_json(const WindowEntry& entry);
// {"count":N,"windows":[...]}, compact.
std::string window_list_json(const std::vector<WindowEntry>& entries);
// "Document: Plan", "Browser: News (minimised)", "Private window".
std::string window_menu_text(const WindowEntry& entry);

// Every listed window: documents first, then by sort number; ties keep the enumeration order.
// UI thread.
std::vector<WindowEntry> collect_window_list(ShellApp& app);
std::string window_list_snapshot(ShellApp& app);

// The tray's "Open windows" submenu as it starts: disabled and empty.
platform::MenuItem open_windows_submenu();

// Rebuilds the tray submenu and tells the main page, when the list changed since the last push
// or when forced. UI thread.
void refresh_window_list(ShellApp& app, bool force);

// Un-minimises, shows and focuses a listed window; false for a label without a kind or window.
bool focus_window(ShellApp& app, const std::string& label);
// The "win:" menu ids: focuses the window named after the prefix and answers true whatever
// came of it; false for any other id.
bool focus_window_menu(ShellApp& app, const std::string& id);

// Refreshes the list every 1.2 s from now on. A repeating timer of the UI loop does this: the
// work only ever sleeps and then posts to the UI thread. UI thread; call once, at setup. The
// program lets it run to the end; the timer's id is for those that stop it earlier.
platform::TimerId start_window_list_thread(ShellApp& app);

}  // namespace qm::shell
