#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.h"

namespace qm::shell {

// Runs at most once, when the person clicks the notice; it must post window work to the UI
// thread rather than touch windows itself.
using ClickAction = std::function<void(App&)>;

inline constexpr std::size_t kNoticeTitleChars = 120;
inline constexpr std::size_t kNoticeBodyChars = 400;
// At most this many notices wait for a click with an action; later ones show without one.
inline constexpr unsigned kMaxWaitingClicks = 32;
// A notice whose end the desktop never reports gives its slot back after this long; its click
// then does nothing.
inline constexpr unsigned kClickWaitMs = 10 * 60 * 1000;

// Shows one desktop notice (title and body cut with `cut_with_ellipsis`) and returns at once;
// nothing reaches the caller. Any thread: the notice is handed to the desktop from the UI thread.
void show_notification(App& app, const std::string& title, const std::string& body,
                       ClickAction on_click = {});

// How many notices wait for a click with an action now, process-wide.
unsigned pending_clicks();

// The click of a page's notice: posts `notification_click_main` with the page's notice id and
// fallback route to the UI thread.
ClickAction notify_click_callback(std::uint32_t id, std::optional<std::string> fallback_route);
// The click of the shell's own notices: posts showing the main window to the UI thread.
ClickAction notice_click_show_main();

// UI thread: shows the main window and tells its page which notice was clicked.
void notification_click_main(App& app, std::uint32_t id,
                             const std::optional<std::string>& fallback_route);
// The script that tells the page: the id in decimal, the route as a JSON string or null.
std::string notify_clicked_script(std::uint32_t id,
                                  const std::optional<std::string>& fallback_route);

// The sender the notices name: the application identifier, or none (the desktop's default
// sender) for a development build, whose executable sits in a "target/debug" or
// "target/release" folder, and when the executable's path is unknown.
std::optional<std::string> notice_sender(std::string_view app_id,
                                         const std::optional<std::filesystem::path>& executable);
// The running program's path; none when it cannot be found.
std::optional<std::filesystem::path> running_executable();

}  // namespace qm::shell
