#pragma once

namespace qm::platform {

class EventLoop;
class WindowManager;
class WebContext;
class Dialogs;
class Clipboard;
class Opener;
class CredentialStore;
class Notifications;
class Autostart;
class SingleInstance;
class DeepLinks;
class TrayFactory;
class GlobalShortcuts;
class LauncherBadge;
class UserFolders;
class FolderMonitor;

// Every facility the program uses. The backend that made them owns them and outlives every user.
struct Platform {
  EventLoop& loop;
  WindowManager& windows;
  WebContext& web;
  Dialogs& dialogs;
  Clipboard& clipboard;
  Opener& opener;
  CredentialStore& credentials;
  Notifications& notifications;
  Autostart& autostart;
  SingleInstance& single_instance;
  DeepLinks& deep_links;
  TrayFactory& trays;
  GlobalShortcuts& shortcuts;
  UserFolders& user_folders;
  // The dock's count on the program's entry; null where the backend has none.
  LauncherBadge* launcher_badge = nullptr;
  // Changes inside folders; null where the backend has none.
  FolderMonitor* folder_monitor = nullptr;
};

}  // namespace qm::platform
