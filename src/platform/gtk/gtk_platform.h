#pragma once

#include <memory>
#include <string>

#include "platform/gtk/gtk_event_loop.h"
#include "platform/gtk/gtk_web_context.h"
#include "platform/gtk/gtk_window.h"

namespace qm::platform::gtk {

// The window side of the real backend, wired together. One per process.
class Platform {
 public:
  // Opens the display first; nullptr when there is none. The folders default to
  // $XDG_DATA_HOME/com.quillmark.desktop/webview and $XDG_CACHE_HOME/com.quillmark.desktop.
  static std::unique_ptr<Platform> create(std::string data_dir = {}, std::string cache_dir = {});
  // For callers that opened the display themselves.
  Platform(const std::string& data_dir, const std::string& cache_dir);

  EventLoop loop;
  WebContext web;
  WindowManager windows{web};
};

}  // namespace qm::platform::gtk
