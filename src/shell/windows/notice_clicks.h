#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/app.h"
#include "services/notices/notices.h"

namespace qm::shell {

// The click of a page's notice: posts `notification_click_main` with the page's notice id and
// fallback route to the UI thread.
services::ClickAction notify_click_callback(std::uint32_t id,
                                            std::optional<std::string> fallback_route);
// The click of the shell's own notices: posts showing the main window to the UI thread.
services::ClickAction notice_click_show_main();

// UI thread: shows the main window and tells its page which notice was clicked.
void notification_click_main(core::App& app, std::uint32_t id,
                             const std::optional<std::string>& fallback_route);
// The script that tells the page: the id in decimal, the route as a JSON string or null.
std::string notify_clicked_script(std::uint32_t id,
                                  const std::optional<std::string>& fallback_route);

}  // namespace qm::shell
