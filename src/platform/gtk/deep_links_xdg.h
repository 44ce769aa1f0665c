#pragma once

#include <string>

#include "platform/deep_links.h"

namespace qm::platform::gtk {

// The desktop entry $XDG_DATA_HOME/applications/com.quillmark.desktop.desktop, whose MimeType
// x-scheme-handler/quillmark makes the desktop start the program with the link as its argument.
class XdgDeepLinks final : public DeepLinks {
 public:
  // An empty data_home means the user's data folder.
  explicit XdgDeepLinks(std::string program, std::string data_home = {});

  Outcome install_desktop_entry() override;

  const std::string& entry_path() const { return path_; }

 private:
  std::string program_;
  std::string path_;
};

}  // namespace qm::platform::gtk
