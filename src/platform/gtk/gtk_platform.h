#pragma once

#include <memory>
#include <string>

#include "platform/gtk/gtk_event_loop.h"
#include "platform/gtk/gtk_web_context.h"
#include "platform/gtk/gtk_window.h"

namespace qm::platform::gtk {

// The window side of the real backend, wired together.
class Platform {
 public:
  // nullptr when no display can be opened. The folders default to
  // $XDG_DATA_HOME/com.quillmark.desktop/webview and $XDG_CACHE_HOME/com.quillmark.desktop.
  static std::unique_ptr<Platform> create(std::string data_dir = {}, std::string cache_dir = {});

  EventLoop loop;
  WebContext web;
  WindowManager windows{web};

 private:
  Platform(const std::string& data_dir, const std::string& cache_dir);
  struct Key {};

 public:
  Platform(Key, const std::string& data_dir, const std::string& cache_dir)
      : Platform(data_dir, cache_dir) {}
};

}  // namespace qm::platform::gtk
