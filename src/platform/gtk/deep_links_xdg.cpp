/*
 * Writes the program's desktop entry into the applications folder below the data folder, at a path
 * fixed on construction.
 */
#include "platform/gtk/deep_links_xdg.h"

#include <glib.h>

#include "platform/gtk/desktop_entry.h"
#include "platform/gtk/gobject_ref.h"

namespace qm::platform::gtk {

XdgDeepLinks::XdgDeepLinks(std::string program, std::string data_home)
    : program_(std::move(program)) {
  if (data_home.empty()) data_home = g_get_user_data_dir();
  path_ = data_home + "/applications/com.quillmark.desktop.desktop";
}

Outcome XdgDeepLinks::install_desktop_entry() {
  auto text = application_desktop_entry(program_);
  if (!text) return Outcome::failure("the program path cannot be written in a desktop entry");
  // Unchanged entries are left alone, so the desktop's caches are not rebuilt at every start.
  gchar* current = nullptr;
  gsize size = 0;
  // A missing or unreadable file is no failure here; it counts as changed and goes on to the
  // write.
  if (g_file_get_contents(path_.c_str(), &current, &size, nullptr)) {
    GCharPtr owned(current);
    // Compares by the length read, so the whole file has to match, not just its start.
    if (std::string(current, size) == *text) return Outcome::success();
  }
  std::string error;
  if (!write_desktop_file(path_, *text, error)) {
    return Outcome::failure("cannot write the desktop entry: " + error);
  }
  return Outcome::success();
}

}  // namespace qm::platform::gtk
