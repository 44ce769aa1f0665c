#pragma once

#include <memory>
#include <string>

#include "platform/gtk/dbus/launcher_badge.h"
#include "platform/gtk/dbus/notifications.h"
#include "platform/gtk/desktop/autostart.h"
#include "platform/gtk/desktop/clipboard.h"
#include "platform/gtk/desktop/deep_links.h"
#include "platform/gtk/desktop/folder_monitor.h"
#include "platform/gtk/desktop/opener.h"
#include "platform/gtk/desktop/user_folders.h"
#include "platform/gtk/dialogs/dialogs.h"
#include "platform/gtk/platform.h"
#include "platform/gtk/secrets/credential_store.h"
#include "platform/gtk/tray/status_notifier.h"
#include "platform/platform.h"
#include "platform/single_instance.h"

namespace qm::platform::gtk {

// Every real backend of the program, made in the order the program registers them, and the
// aggregate that the shell is handed. Lives until the process ends; UI thread.
class Facilities {
 public:
  // `instance` is the single-instance guard the program claimed before anything else; the
  // facilities name their entries and folders after `identity`; `program` is what the desktop
  // and autostart entries start. nullptr when no display can be opened.
  static std::unique_ptr<Facilities> create(std::unique_ptr<SingleInstance> instance,
                                            const DesktopIdentity& identity,
                                            const std::string& program);
  ~Facilities();
  Facilities(const Facilities&) = delete;
  Facilities& operator=(const Facilities&) = delete;

  platform::Platform& platform() { return *platform_; }

  // SIGINT and SIGTERM end the event loop (code 0) instead of the process, so that the exit
  // handling runs.
  void quit_on_termination_signals();

 private:
  struct Key {};

 public:
  Facilities(Key, std::unique_ptr<SingleInstance> instance, const DesktopIdentity& identity,
             const std::string& program, std::unique_ptr<Platform> window_side);

 private:
  std::unique_ptr<SingleInstance> single_instance_;
  std::unique_ptr<Platform> window_side_;
  XdgDeepLinks deep_links_;
  GtkClipboardFacility clipboard_;
  GtkDialogs dialogs_;
  GioOpener opener_;
  XdgAutostart autostart_;
  std::unique_ptr<GlobalShortcuts> shortcuts_;
  SecretCredentialStore credentials_;
  DbusNotifications notifications_;
  StatusNotifierTrayFactory trays_;
  DbusLauncherBadge launcher_badge_;
  GlibUserFolders user_folders_;
  GioFolderMonitor folder_monitor_;
  std::unique_ptr<platform::Platform> platform_;
  unsigned signal_sources_[2] = {0, 0};
};

}  // namespace qm::platform::gtk
