#pragma once

#include <string>

#include "platform/fake/fake_web_view.h"

namespace qm::shell::testing {

// Where "main" ends up after navigate_main. On a service page the shell hands the route to the page
// as a cancelable "quillmark:navigate" event; a page that does not cancel it (as ours do not) then
// loads the target that the script names. Otherwise the view was navigated directly.
std::string main_destination(const platform::fake::WebView& view);

}  // namespace qm::shell::testing
