/*
 * Owns one of each fake and builds from them the platform object that code under test receives. A
 * test sets up and inspects the fakes directly, while the program reaches the same objects through
 * the aggregate.
 */
#pragma once

#include "platform/fake/fake_autostart.h"
#include "platform/fake/fake_clipboard.h"
#include "platform/fake/fake_credential_store.h"
#include "platform/fake/fake_deep_links.h"
#include "platform/fake/fake_dialogs.h"
#include "platform/fake/fake_folder_monitor.h"
#include "platform/fake/fake_global_shortcuts.h"
#include "platform/fake/fake_launcher_badge.h"
#include "platform/fake/fake_notifications.h"
#include "platform/fake/fake_opener.h"
#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_single_instance.h"
#include "platform/fake/fake_tray.h"
#include "platform/fake/fake_user_folders.h"
#include "platform/platform.h"

namespace qm::platform::fake {

// Every fake facility, and the aggregate that code under test is handed.
struct Facilities {
  Platform window_side;
  FakeDialogs dialogs;
  FakeClipboard clipboard;
  FakeOpener opener;
  FakeCredentialStore credentials;
  FakeNotifications notifications;
  FakeAutostart autostart;
  FakeSingleInstance single_instance;
  FakeDeepLinks deep_links;
  FakeTrayFactory trays;
  FakeGlobalShortcuts shortcuts;
  FakeLauncherBadge launcher_badge;
  FakeUserFolders user_folders;
  FakeFolderMonitor folder_monitor;

  // Stays below the fakes because members are initialised in declaration order. The last two
  // arguments are addresses inside this struct; they can't be left behind by a copy or move, as
  // the mutex in credentials rules out both.
  platform::Platform platform{
      window_side.loop, window_side.windows, window_side.web, dialogs,         clipboard,  opener,
      credentials,      notifications,       autostart,       single_instance, deep_links, trays,
      shortcuts,        user_folders,        &launcher_badge, &folder_monitor};
};

}  // namespace qm::platform::fake
