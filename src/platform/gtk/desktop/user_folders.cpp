/*
 * Asks GLib for the user's download and document folders, giving std::nullopt where it has none.
 */
#include "platform/gtk/desktop/user_folders.h"

#include <glib.h>

namespace qm::platform::gtk {

namespace {

std::optional<std::filesystem::path> special_dir(GUserDirectory which) {
  // Owned by GLib.
  const gchar* dir = g_get_user_special_dir(which);
  if (!dir || !*dir) return std::nullopt;
  // Copies the text, so the result does not depend on how long GLib keeps its string.
  return std::filesystem::path(dir);
}

}  // namespace

std::optional<std::filesystem::path> GlibUserFolders::downloads() const {
  return special_dir(G_USER_DIRECTORY_DOWNLOAD);
}

std::optional<std::filesystem::path> GlibUserFolders::documents() const {
  return special_dir(G_USER_DIRECTORY_DOCUMENTS);
}

}  // namespace qm::platform::gtk
