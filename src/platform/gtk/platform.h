#pragma once

#include <memory>
#include <string>

#include "platform/desktop_identity.h"
#include "platform/gtk/loop/event_loop.h"
#include "platform/gtk/web/web_context.h"
#include "platform/gtk/windows/window.h"

namespace qm::platform::gtk {

// The window side of the real backend, wired together. One per process.
class Platform {
 public:
  // Opens the display first; nullptr when there is none. The web views keep their data in
  // $XDG_DATA_HOME/<identifier>/webview and $XDG_CACHE_HOME/<identifier>.
  static std::unique_ptr<Platform> create(const DesktopIdentity& identity);
  // The same with folders of the caller's choice.
  static std::unique_ptr<Platform> create(const std::string& data_dir,
                                          const std::string& cache_dir);
  // For callers that opened the display themselves.
  Platform(const std::string& data_dir, const std::string& cache_dir);

  EventLoop loop;
  WebContext web;
  WindowManager windows{web};
};

}  // namespace qm::platform::gtk
