/*
 * Asks the main page for the number and guards what comes back. The request leaves a time stamp
 * under zorv_lock, and take_zorv_request consumes it, so one request admits at most one report.
 */
#include "shell/tray/zorv_number.h"

#include <mutex>
#include <utility>

#include "config/origin.h"
#include "core/window_labels.h"
#include "platform/web_view.h"
#include "platform/window.h"
#include "services/notices/notices.h"
#include "shell/settings/shared.h"
#include "shell/windows/notice_clicks.h"
#include "shell/windows/url_rules.h"
#include "util/url.h"

namespace qm::shell {

// "12 34-56" passes with 8 bytes and 6 numerals; "12-34" fails with only 5.
bool zorv_number_acceptable(std::string_view trimmed) {
  if (trimmed.empty() || trimmed.size() > 24) return false;
  std::size_t numerals = 0;
  for (char c : trimmed) {
    if (c >= '0' && c <= '9') {
      ++numerals;
    } else if (c != ' ' && c != '-') {
      return false;
    }
  }
  return numerals >= 6 && numerals <= 15;
}

bool take_zorv_request(Shared& shared, std::chrono::steady_clock::time_point now) {
  std::optional<std::chrono::steady_clock::time_point> stamp;
  {
    std::lock_guard lock(shared.zorv_lock);
    // Read and cleared in one locked step, so two reports cannot both claim the stamp; an expired
    // one is cleared as well.
    stamp = std::exchange(shared.zorv_request, std::nullopt);
  }
  return stamp && now - *stamp < kZorvRequestWindow;
}

void request_zorv_number(ShellApp& app) {
  platform::Window* main = app.platform.windows.window(core::kMainWindow);
  if (!main) return;
  auto views = main->web_views();
  platform::WebView* view = views.empty() ? nullptr : views.front();
  const std::string current = view ? view->url() : std::string();
  const auto url = current.empty() ? std::nullopt : util::Url::parse(current);
  // A missing view leaves the URL empty and ends here, so `view` is not null below.
  if (!url || !config::is_service_page(*url)) {
    app.notices.show(app, "ZorvNumber unavailable", "Open Quillmark and sign in first.",
                     notice_click_show_main());
    return;
  }
  {
    // Stamped before the script runs, so even an immediate report finds it. A repeated request
    // overwrites the stamp and restarts the window.
    std::lock_guard lock(app.shared.zorv_lock);
    app.shared.zorv_request = std::chrono::steady_clock::now();
  }
  view->eval(kZorvAskScript);
}

}  // namespace qm::shell
