#pragma once

#include <string>
#include <string_view>

namespace qm::shell {

// The desktop bridge for one window: the embedded template with the version, the platform, the
// bridge window name and the service host written in.
std::string bridge_script(std::string_view version, std::string_view window_name);

}  // namespace qm::shell
