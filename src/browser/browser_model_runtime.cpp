/*
 * Answers start-up and focus calls from the browser state and the optional language sync; without
 * a sync, starting it counts as success.
 */
#include "browser/browser_model_runtime.h"

#include "browser/lang/lang_sync.h"
#include "browser/state/browser_state.h"
#include "core/window_labels.h"

namespace qm::browser {

bool BrowserModelRuntime::open_at_login(core::App&) {
  return state_.browser_state()->settings.lock()->open_at_login;
}

bool BrowserModelRuntime::start_lang_sync(core::App&) {
  return !lang_ || lang_->start_lang_sync();
}

void BrowserModelRuntime::on_browser_window_focused(core::App&, const std::string& label,
                                                    bool focused) {
  // Losing focus, or focus in another kind of window, neither makes the state nor checks the
  // cookie.
  if (!focused || !label.starts_with(core::kBrowserWindowPrefix)) return;
  (void)state_.browser_state();  // the focus handler makes the browser state
  if (lang_) lang_->start_adopt_lang_cookie();
}

}  // namespace qm::browser
