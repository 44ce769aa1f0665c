#include "platform/gtk/desktop/deep_links.h"

#include <glib.h>

#include <memory>
#include <vector>

#include "platform/gtk/desktop/desktop_entry.h"
#include "platform/gtk/gobject_ref.h"

namespace qm::platform::gtk {
namespace {

constexpr const char* kAdded = "Added Associations";

// Desktops take the MimeType key into account only through caches that a packaging tool
// rebuilds; the user's mimeapps.list is read directly by all of them. The entry is added to each
// scheme's associations there, after those already named, so a handler the person chose stays.
util::Status associate_schemes(const std::string& mimeapps, const std::string& entry_id,
                               const std::vector<std::string>& schemes) {
  std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
  ErrorSlot load;
  const auto flags =
      static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS);
  if (!g_key_file_load_from_file(file.get(), mimeapps.c_str(), flags, load.out()) &&
      !g_error_matches(load.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
    return util::fail(std::string("cannot read mimeapps.list: ") + load.message());
  }
  bool changed = false;
  for (const std::string& scheme : schemes) {
    const std::string key = "x-scheme-handler/" + scheme;
    gsize n = 0;
    gchar** current = g_key_file_get_string_list(file.get(), kAdded, key.c_str(), &n, nullptr);
    std::vector<const gchar*> apps;
    bool present = false;
    for (gsize i = 0; i < n; ++i) {
      present = present || entry_id == current[i];
      apps.push_back(current[i]);
    }
    if (!present) {
      apps.push_back(entry_id.c_str());
      g_key_file_set_string_list(file.get(), kAdded, key.c_str(), apps.data(), apps.size());
      changed = true;
    }
    g_strfreev(current);
  }
  if (!changed) return {};
  gsize size = 0;
  GCharPtr text(g_key_file_to_data(file.get(), &size, nullptr));
  std::string error;
  if (!write_desktop_file(mimeapps, std::string(text.get(), size), error)) {
    return util::fail("cannot write mimeapps.list: " + error);
  }
  return {};
}

}  // namespace

XdgDeepLinks::XdgDeepLinks(DesktopIdentity identity, std::string program, std::string data_home,
                           std::string config_home)
    : identity_(std::move(identity)), program_(std::move(program)) {
  if (data_home.empty()) data_home = g_get_user_data_dir();
  if (config_home.empty()) config_home = g_get_user_config_dir();
  path_ = data_home + "/applications/" + desktop_entry_id(identity_);
  mimeapps_path_ = config_home + "/mimeapps.list";
}

util::Status XdgDeepLinks::install_desktop_entry() {
  auto text = application_desktop_entry(identity_, program_);
  if (!text) return util::fail("the program path cannot be written in a desktop entry");
  // Unchanged entries are left alone, so the desktop's caches are not rebuilt at every start.
  gchar* current = nullptr;
  gsize size = 0;
  bool same = false;
  if (g_file_get_contents(path_.c_str(), &current, &size, nullptr)) {
    GCharPtr owned(current);
    same = std::string(current, size) == *text;
  }
  std::string error;
  if (!same && !write_desktop_file(path_, *text, error)) {
    return util::fail("cannot write the desktop entry: " + error);
  }
  return associate_schemes(mimeapps_path_, desktop_entry_id(identity_), identity_.link_schemes);
}

}  // namespace qm::platform::gtk
