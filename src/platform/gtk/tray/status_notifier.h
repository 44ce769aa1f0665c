#pragma once

#include "platform/tray.h"

namespace qm::platform::gtk {

// Trays as StatusNotifierItems with a dbusmenu menu on the session bus, each on a connection of
// its own, registered with the StatusNotifierWatcher whenever one runs. Call on the UI thread.
class StatusNotifierTrayFactory : public TrayFactory {
 public:
  Built create_tray(TrayOptions options, TrayHandlers handlers) override;
};

}  // namespace qm::platform::gtk
