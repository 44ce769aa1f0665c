/*
 * Broadcasts the program's badge count to docks as a session bus signal, without waiting for any
 * answer.
 */
#include "platform/gtk/dbus/launcher_badge.h"

#include <gio/gio.h>

#include "platform/gtk/dbus/interface.h"
#include "platform/gtk/desktop/desktop_entry.h"

namespace qm::platform::gtk {
namespace {
constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
}  // namespace

// An identifier of com.example.App gives the path /com/example/App/LauncherEntry. A failed
// connection leaves bus_ null.
DbusLauncherBadge::DbusLauncherBadge(const DesktopIdentity& identity)
    : bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)),
      app_uri_("application://" + desktop_entry_id(identity)),
      path_(dbus_object_path(identity.id) + "/LauncherEntry") {}

void DbusLauncherBadge::Unref::operator()(GDBusConnection* bus) const {
  g_object_unref(bus);
}

void DbusLauncherBadge::set_count(std::uint32_t count) {
  // Without a session bus, setting a count does nothing.
  if (!bus_) return;
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&props, "{sv}", "count", g_variant_new_int64(count));
  // A count of 3 is sent as visible; 0 hides the badge.
  g_variant_builder_add(&props, "{sv}", "count-visible", g_variant_new_boolean(count > 0));
  // A dock that is not there is no failure.
  g_dbus_connection_emit_signal(bus_.get(), nullptr, path_.c_str(), kInterface, "Update",
                                g_variant_new("(sa{sv})", app_uri_.c_str(), &props), nullptr);
}

}  // namespace qm::platform::gtk
