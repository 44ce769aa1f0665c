#pragma once

#include <string>

#include "platform/deep_links.h"
#include "platform/desktop_identity.h"

namespace qm::platform::gtk {

// The desktop entry $XDG_DATA_HOME/applications/<identifier>.desktop, whose MimeType
// x-scheme-handler/<scheme>, also named for each scheme in the user's mimeapps.list, makes the
// desktop start the program with the link as its argument.
class XdgDeepLinks final : public DeepLinks {
 public:
  // Empty folders mean the user's data and configuration folders.
  XdgDeepLinks(DesktopIdentity identity, std::string program, std::string data_home = {},
               std::string config_home = {});

  util::Status install_desktop_entry() override;

  const std::string& entry_path() const { return path_; }
  const std::string& mimeapps_path() const { return mimeapps_path_; }

 private:
  DesktopIdentity identity_;
  std::string program_;
  std::string path_;
  std::string mimeapps_path_;
};

}  // namespace qm::platform::gtk
