#include <glib.h>
#include <gtest/gtest.h>

#include "platform/gtk/desktop/user_folders.h"
#include "session.h"

namespace qm::platform::gtk {
namespace {

namespace fs = std::filesystem;

// GLib reads user-dirs.dirs of the private session's configuration folder. A reload keeps a
// folder that was once set, so the unset cases come first.
TEST(UserFolders, DownloadsFromUserDirsElseNone) {
  const fs::path file = fs::path(g_get_user_config_dir()) / "user-dirs.dirs";
  GlibUserFolders folders;
  EXPECT_EQ(folders.downloads(), std::nullopt);

  testing::write_file(file, "XDG_MUSIC_DIR=\"$HOME/Music\"\n");
  g_reload_user_special_dirs_cache();
  EXPECT_EQ(folders.downloads(), std::nullopt);

  testing::write_file(file, "# made by hand\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
  g_reload_user_special_dirs_cache();
  EXPECT_EQ(folders.downloads(), fs::path(g_get_home_dir()) / "Fetched");

  testing::write_file(file, "XDG_DOWNLOAD_DIR=\"/srv/incoming\"\n");
  g_reload_user_special_dirs_cache();
  EXPECT_EQ(folders.downloads(), fs::path("/srv/incoming"));

  // Save As starts in the Documents folder the desktop names.
  testing::write_file(file, "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
  g_reload_user_special_dirs_cache();
  EXPECT_EQ(folders.documents(), fs::path(g_get_home_dir()) / "Papers");
}

}  // namespace
}  // namespace qm::platform::gtk
