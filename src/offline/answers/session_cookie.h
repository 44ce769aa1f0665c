#pragma once

#include <string>

#include "services/cookies/main_cookies.h"

namespace qm::offline {

// Copies the main window's session cookie, with all its attributes, into the web view `label`
// when that view lacks one. Answers whether the main window holds it (a label with no view
// answers true and copies nothing). Never on the UI thread: the store waits for it.
bool share_session_cookie(services::MainCookieStore& store, const std::string& service_origin,
                          const std::string& label);

}  // namespace qm::offline
