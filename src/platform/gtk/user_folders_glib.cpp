/*
 * Asks GLib for the user's download folder and answers nullopt when it is unset or empty.
 */
#include "platform/gtk/user_folders_glib.h"

#include <glib.h>

namespace qm::platform::gtk {

std::optional<std::filesystem::path> GlibUserFolders::downloads() const {
  // Owned by GLib.
  const gchar* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (!dir || !*dir) return std::nullopt;
  return std::filesystem::path(dir);
}

}  // namespace qm::platform::gtk
