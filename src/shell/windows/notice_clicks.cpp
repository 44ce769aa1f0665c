/*
 * Carries a click on a notice to the main window and its page. The click actions only post a task
 * to the event loop; the task then shows the window and, for a page's own notice, runs a script in
 * its first view that names the notice.
 */
#include "shell/windows/notice_clicks.h"

#include <nlohmann/json.hpp>

#include "core/window_labels.h"
#include "platform/event_loop.h"
#include "platform/web_view.h"
#include "platform/window.h"
#include "shell/windows/app_windows.h"
#include "util/json_text.h"

namespace qm::shell {

services::ClickAction notify_click_callback(std::uint32_t id,
                                            std::optional<std::string> fallback_route) {
  // id and route are captured by value since the action outlives this call; the posted task holds
  // app by reference, so app must still exist when it runs.
  return [id, route = std::move(fallback_route)](core::App& app) {
    app.platform.loop.post([&app, id, route] { notification_click_main(app, id, route); });
  };
}

services::ClickAction notice_click_show_main() {
  return [](core::App& app) { app.platform.loop.post([&app] { show_main_window(app); }); };
}

std::string notify_clicked_script(std::uint32_t id,
                                  const std::optional<std::string>& fallback_route) {
  const std::string route =
      fallback_route ? util::json_text(nlohmann::json(*fallback_route)) : "null";
  // The && makes this do nothing on a page without the object; id 7 and no route end in
  // clicked(7,null).
  return "window.__QUILLMARK_NOTIFY__&&window.__QUILLMARK_NOTIFY__.clicked(" + std::to_string(id) +
         "," + route + ");";
}

void notification_click_main(core::App& app, std::uint32_t id,
                             const std::optional<std::string>& fallback_route) {
  show_main_window(app);
  platform::Window* main = app.platform.windows.window(core::kMainWindow);
  if (!main) return;
  auto views = main->web_views();
  if (views.empty()) return;
  views.front()->eval(notify_clicked_script(id, fallback_route));
}

}  // namespace qm::shell
