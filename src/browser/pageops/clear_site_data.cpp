/*
 * Builds the action that clears website data, picking the session from the calling tab. The web
 * context and event loop are captured by reference, so both must outlive the returned function.
 */
#include "browser/pageops/clear_site_data.h"

#include <utility>
#include <vector>

#include "browser/model/labels.h"

namespace qm::browser {

std::function<void(const std::string&, bool, std::function<void()>)> clear_site_data_action(
    platform::WebContext& web, platform::EventLoop& loop, std::string service_origin) {
  return [&web, &loop, origin = std::move(service_origin)](
             const std::string& tab_label, bool is_private, std::function<void()> done) {
    std::string session;
    if (is_private) session = window_label_of_tab(tab_label).value_or("");
    // A private tab whose window cannot be named clears nothing rather than the shared store.
    if (is_private && session.empty()) return done();
    auto clear = [&web, session, keep = std::vector<std::string>{origin}, done] {
      // The platform's success flag is dropped: `done` means the clearing has ended, not that it
      // worked.
      web.clear_website_data(session, keep, [done](bool) { done(); });
    };
    if (loop.is_ui_thread())
      clear();
    else
      loop.post(std::move(clear));
  };
}

}  // namespace qm::browser
