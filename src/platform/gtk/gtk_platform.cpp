/*
 * Opens the display, then builds the event loop, web context and window manager over the chosen
 * folders.
 */
#include "platform/gtk/gtk_platform.h"

#include <gtk/gtk.h>

namespace qm::platform::gtk {

Platform::Platform(const std::string& data_dir, const std::string& cache_dir)
    : web(loop, data_dir, cache_dir) {}

std::unique_ptr<Platform> Platform::create(std::string data_dir, std::string cache_dir) {
  // GTK must be initialised before the members are constructed.
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  // An empty folder name selects the default.
  if (data_dir.empty())
    data_dir = std::string(g_get_user_data_dir()) + "/com.quillmark.desktop/webview";
  if (cache_dir.empty()) cache_dir = std::string(g_get_user_cache_dir()) + "/com.quillmark.desktop";
  return std::make_unique<Platform>(data_dir, cache_dir);
}

}  // namespace qm::platform::gtk
