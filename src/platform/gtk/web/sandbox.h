#pragma once

#include <string>

#include "platform/web_context.h"

namespace qm::platform::gtk {

// The programs the engine runs its sandbox with; it looks for them at these paths only.
inline constexpr const char* kBubblewrap = "/usr/bin/bwrap";
inline constexpr const char* kDbusProxy = "/usr/bin/xdg-dbus-proxy";

// Whether the engine's sandbox can start here: both programs are there and bubblewrap can make
// the namespaces the engine asks of it (a container or a system policy may forbid them). The
// engine ends the whole program when a sandboxed process cannot start, so this is asked first.
// Runs bubblewrap once and waits for it (a few milliseconds); call before the first web view.
WebSandbox check_web_sandbox(const std::string& bubblewrap = kBubblewrap,
                             const std::string& dbus_proxy = kDbusProxy);

}  // namespace qm::platform::gtk
