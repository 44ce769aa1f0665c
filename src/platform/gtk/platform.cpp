/*
 * Opens the display and builds the loop, web context and window manager on folders derived from
 * the program's identity or given by the caller.
 */
#include "platform/gtk/platform.h"

#include <gtk/gtk.h>

namespace qm::platform::gtk {

Platform::Platform(const std::string& data_dir, const std::string& cache_dir)
    : web(loop, data_dir, cache_dir) {}

std::unique_ptr<Platform> Platform::create(const DesktopIdentity& identity) {
  // An id of "a.b" gives a.b/webview under the data folder and a.b under the cache folder.
  return create(std::string(g_get_user_data_dir()) + "/" + identity.id + "/webview",
                std::string(g_get_user_cache_dir()) + "/" + identity.id);
}

std::unique_ptr<Platform> Platform::create(const std::string& data_dir,
                                           const std::string& cache_dir) {
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  return std::make_unique<Platform>(data_dir, cache_dir);
}

}  // namespace qm::platform::gtk
