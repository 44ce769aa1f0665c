/*
 * Turns starting at login on and off through one desktop entry, whose path is fixed on
 * construction. The file is the only state: is_enabled() reads it anew at each call, so changes
 * made by the desktop are seen.
 */
#include "platform/gtk/desktop/autostart.h"

#include <glib.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/gtk/desktop/desktop_entry.h"
#include "platform/gtk/gobject_ref.h"

namespace qm::platform::gtk {
namespace {

// Desktops turn an entry off without deleting it; those entries do not start the program.
bool entry_turned_off(GKeyFile* file) {
  const char* group = G_KEY_FILE_DESKTOP_GROUP;
  auto flag = [&](const char* key, bool fallback) {
    ErrorSlot error;
    gboolean value = g_key_file_get_boolean(file, group, key, error.out());
    // A missing or malformed key sets the error and gives the fallback. An entry with neither key
    // reads as not hidden and enabled, so it counts as on.
    return error ? fallback : value != FALSE;
  };
  return flag(G_KEY_FILE_DESKTOP_KEY_HIDDEN, false) || !flag("X-GNOME-Autostart-enabled", true);
}

}  // namespace

XdgAutostart::XdgAutostart(DesktopIdentity identity, std::string program, std::string config_home)
    : identity_(std::move(identity)), program_(std::move(program)) {
  if (config_home.empty()) config_home = g_get_user_config_dir();
  path_ = config_home + "/autostart/" + desktop_entry_id(identity_);
}

bool XdgAutostart::is_enabled() {
  std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
  // A file that is missing or cannot be parsed counts as not enabled.
  if (!g_key_file_load_from_file(file.get(), path_.c_str(), G_KEY_FILE_NONE, nullptr)) {
    return false;
  }
  return !entry_turned_off(file.get());
}

util::Status XdgAutostart::enable() {
  auto text = autostart_desktop_entry(identity_, program_);
  if (!text) return util::fail("the program path cannot be written in a desktop entry");
  std::string error;
  if (!write_desktop_file(path_, *text, error)) {
    return util::fail("cannot write the autostart entry: " + error);
  }
  return {};
}

util::Status XdgAutostart::disable() {
  std::error_code ec;
  // Removing a file that does not exist sets no error, so disabling twice succeeds.
  std::filesystem::remove(path_, ec);
  if (ec) return util::fail("cannot remove the autostart entry: " + ec.message());
  return {};
}

}  // namespace qm::platform::gtk
