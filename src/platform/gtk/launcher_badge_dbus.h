#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/launcher_badge.h"

typedef struct _GDBusConnection GDBusConnection;

namespace qm::platform::gtk {

// The launcher-entry protocol of docks: an "Update" signal of com.canonical.Unity.LauncherEntry
// on the session bus naming the program's desktop entry, with "count" and "count-visible".
// Docks that do not listen simply show nothing. Construct on the UI thread.
class DbusLauncherBadge final : public LauncherBadge {
 public:
  explicit DbusLauncherBadge(std::string desktop_entry = "com.quillmark.desktop.desktop");

  void set_count(std::uint32_t count) override;

 private:
  struct Unref {
    void operator()(GDBusConnection* bus) const;
  };
  std::unique_ptr<GDBusConnection, Unref> bus_;
  std::string app_uri_;
};

}  // namespace qm::platform::gtk
