#include "browser/browser_model_runtime.h"

#include "browser/state/browser_state.h"

namespace qm::browser {

bool BrowserModelRuntime::open_at_login(core::App&) {
  return state_.browser_state()->settings.lock()->open_at_login;
}

}  // namespace qm::browser
