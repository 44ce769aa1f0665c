#pragma once

#include <string>

#include "platform/opener.h"

namespace qm::platform::gtk {

// Default applications through GIO (the desktop's mimeapps.list choices); revealing a file asks
// the file manager over org.freedesktop.FileManager1 on the session bus.
class GioOpener final : public Opener {
 public:
  util::Status open_url(const std::string& url) override;
  util::Status open_file(const std::string& path) override;
  util::Status reveal_file(const std::string& path) override;
  util::Status open_default_apps_settings() override;
};

}  // namespace qm::platform::gtk
