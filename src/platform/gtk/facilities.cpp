/*
 * Builds the backends of the desktop program and ties them into one `platform::Platform`, which
 * holds references to them. The window side comes first because it opens the display and owns the
 * event loop; without a display nothing else is built. Backends live as members and `platform_` is
 * declared after them, so it is destroyed before what it refers to.
 */
#include "platform/gtk/facilities.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>

#include "platform/gtk/shortcuts/global_shortcuts.h"
#include "platform/gtk/web/standin_trust.h"

namespace qm::platform::gtk {

std::unique_ptr<Facilities> Facilities::create(std::unique_ptr<SingleInstance> instance,
                                               const DesktopIdentity& identity,
                                               const std::string& program) {
  auto window_side = Platform::create(identity);
  if (!window_side) return nullptr;
  trust_standin_certificate(window_side->web);
  return std::make_unique<Facilities>(Key{}, std::move(instance), identity, program,
                                      std::move(window_side));
}

Facilities::Facilities(Key, std::unique_ptr<SingleInstance> instance,
                       const DesktopIdentity& identity, const std::string& program,
                       std::unique_ptr<Platform> window_side)
    : single_instance_(std::move(instance)),
      window_side_(std::move(window_side)),
      deep_links_(identity, program),
      dialogs_(window_side_->loop,
               [this](const std::string& label) -> GtkWindow* {
                 // Looked up anew for each dialog, so a label without a window yields nullptr
                 // rather than a stale pointer.
                 Window* w = window_side_->windows.gtk_window(label);
                 return w ? GTK_WINDOW(w->widget()) : nullptr;
               }),
      autostart_(identity, program),
      shortcuts_(create_x11_global_shortcuts()),
      credentials_(identity.id),
      notifications_(notification_identity(identity)),
      launcher_badge_(identity) {
  // Built in the body, once the members it refers to exist.
  platform_ = std::make_unique<platform::Platform>(
      platform::Platform{window_side_->loop, window_side_->windows, window_side_->web, dialogs_,
                         clipboard_, opener_, credentials_, notifications_, autostart_,
                         *single_instance_, deep_links_, trays_, *shortcuts_, user_folders_});
  platform_->launcher_badge = &launcher_badge_;
  platform_->folder_monitor = &folder_monitor_;
}

Facilities::~Facilities() {
  for (unsigned id : signal_sources_) {
    // The sources hold a bare pointer to the loop, so they must go before `window_side_` is
    // destroyed.
    if (id) g_source_remove(id);
  }
}

void Facilities::quit_on_termination_signals() {
  const int signals[2] = {SIGINT, SIGTERM};
  for (int i = 0; i < 2; ++i) {
    // A second call keeps the sources already installed.
    if (signal_sources_[i]) continue;
    signal_sources_[i] = g_unix_signal_add(
        signals[i],
        [](gpointer data) -> gboolean {
          static_cast<EventLoop*>(data)->quit(0);
          // Keeping the source leaves its id valid for the destructor.
          return G_SOURCE_CONTINUE;
        },
        &window_side_->loop);
  }
}

}  // namespace qm::platform::gtk
