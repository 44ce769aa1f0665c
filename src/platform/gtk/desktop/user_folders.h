#pragma once

#include "platform/user_folders.h"

namespace qm::platform::gtk {

// GLib's reading of user-dirs.dirs, which it caches for the life of the process.
class GlibUserFolders final : public UserFolders {
 public:
  std::optional<std::filesystem::path> downloads() const override;
  std::optional<std::filesystem::path> documents() const override;
};

}  // namespace qm::platform::gtk
