#pragma once

#include <string>
#include <string_view>

namespace qm::shell {

// The template with every occurrence of "__VERSION__", "__PLATFORM__", "__WINDOW__" and
// "__SERVICE_HOST__" replaced by its value, as the page tests fill it; values are escaped so that
// each stays one string inside any quotes the template puts around it.
std::string fill_bridge_template(std::string_view text, std::string_view version,
                                 std::string_view window_name);

// The desktop bridge for one window: the embedded template filled for it.
std::string bridge_script(std::string_view version, std::string_view window_name);

}  // namespace qm::shell
