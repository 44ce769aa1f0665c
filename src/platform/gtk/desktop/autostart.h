#pragma once

#include <string>

#include "platform/autostart.h"
#include "platform/desktop_identity.h"

namespace qm::platform::gtk {

// An XDG autostart entry, $XDG_CONFIG_HOME/autostart/<identifier>.desktop.
class XdgAutostart final : public Autostart {
 public:
  // An empty config_home means the user's configuration folder.
  XdgAutostart(DesktopIdentity identity, std::string program, std::string config_home = {});

  bool is_enabled() override;
  util::Status enable() override;
  util::Status disable() override;

  const std::string& entry_path() const { return path_; }

 private:
  DesktopIdentity identity_;
  std::string program_;
  std::string path_;
};

}  // namespace qm::platform::gtk
