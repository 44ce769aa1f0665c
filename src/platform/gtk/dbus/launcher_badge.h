#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/desktop_identity.h"
#include "platform/launcher_badge.h"

typedef struct _GDBusConnection GDBusConnection;

namespace qm::platform::gtk {

// The launcher-entry protocol of docks: an "Update" signal of com.canonical.Unity.LauncherEntry
// on the session bus naming the program's desktop entry, with "count" and "count-visible".
// Docks that do not listen simply show nothing. Construct on the UI thread.
class DbusLauncherBadge final : public LauncherBadge {
 public:
  // Names the program's desktop entry and signals from an object under its identifier.
  explicit DbusLauncherBadge(const DesktopIdentity& identity);

  void set_count(std::uint32_t count) override;

 private:
  struct Unref {
    void operator()(GDBusConnection* bus) const;
  };
  std::unique_ptr<GDBusConnection, Unref> bus_;
  std::string app_uri_;
  std::string path_;
};

}  // namespace qm::platform::gtk
