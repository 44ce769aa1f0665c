/*
 * Runs a StatusNotifierWatcher on a GLib main loop, with all callbacks sharing one state object
 * that lives on the stack of the serving function. A registration adds the item to a map together
 * with a watch on its bus name; when that name loses its owner, the watch's callback takes the
 * item out again. Both changes are broadcast as D-Bus signals and printed to stdout. A termination
 * signal or the loss of the watcher name ends the loop, after which everything is torn down.
 */
#include "watcher_service.h"

#include <gio/gio.h>
#include <glib-unix.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr const char* kName = "org.kde.StatusNotifierWatcher";
constexpr const char* kPath = "/StatusNotifierWatcher";
// GDBus checks incoming calls against this description, so a method needs an entry here before its
// handler can see it.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem">
      <arg name="service" type="s" direction="in"/>
    </method>
    <method name="RegisterStatusNotifierHost">
      <arg name="service" type="s" direction="in"/>
    </method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

struct Watcher {
  GMainLoop* loop = nullptr;
  GDBusConnection* connection = nullptr;
  // "busname/path" -> the name watch of its owner.
  std::map<std::string, guint> items;
  // Stays 0 when a signal ends the loop; losing the name sets it to 1.
  int exit_code = 0;
};

void emit(Watcher* w, const char* signal, const std::string& item) {
  g_dbus_connection_emit_signal(w->connection, nullptr, kPath, kName, signal,
                                g_variant_new("(s)", item.c_str()), nullptr);
  std::printf("%s %s\n",
              std::string(signal) == "StatusNotifierItemRegistered" ? "registered" : "unregistered",
              item.c_str());
  // Stdout is fully buffered when piped, so without the flush a reading script would not see the
  // line in time.
  std::fflush(stdout);
}

// Context of one name watch, which owns it and deletes it through the destroy callback given at
// registration.
struct Vanish {
  Watcher* watcher;
  std::string item;
};

void on_item_vanished(GDBusConnection*, const gchar*, gpointer data) {
  auto* v = static_cast<Vanish*>(data);
  auto it = v->watcher->items.find(v->item);
  if (it == v->watcher->items.end()) return;
  guint watch = it->second;
  Watcher* w = v->watcher;
  std::string item = v->item;
  // Erased before the signal goes out, so a client that reads the list in response no longer finds
  // the item.
  w->items.erase(it);
  emit(w, "StatusNotifierItemUnregistered", item);
  g_bus_unwatch_name(watch);  // frees `v`
}

void on_method(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
               const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
               gpointer data) {
  auto* w = static_cast<Watcher*>(data);
  const gchar* service = nullptr;
  g_variant_get(params, "(&s)", &service);
  // Hosts are acknowledged but not recorded; the matching property reads true regardless.
  if (std::string(method) == "RegisterStatusNotifierHost") {
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  // A path alone means the item lives on the caller's connection.
  std::string bus = service[0] == '/' ? sender : service;
  // "/org/app/Item" sent by ":1.7" is stored as ":1.7/org/app/Item", and "org.app.Tray" as
  // "org.app.Tray/StatusNotifierItem".
  std::string path = service[0] == '/' ? service : "/StatusNotifierItem";
  // Also turns down an empty argument, and a bus name with a path attached, since a slash is not
  // valid in a name.
  if (!g_dbus_is_name(bus.c_str())) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                               "not a bus name");
    return;
  }
  std::string item = bus + path;
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // The caller has its reply by now, so registering twice succeeds but adds no second watch or
  // signal.
  if (w->items.count(item)) return;
  auto* vanish = new Vanish{w, item};
  guint watch = g_bus_watch_name_on_connection(
      connection, bus.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr, &on_item_vanished, vanish,
      [](gpointer p) { delete static_cast<Vanish*>(p); });
  // The vanish callback runs from the main loop, so the entry is in place before it can look for
  // it. A name without an owner is therefore registered and then removed again.
  w->items[item] = watch;
  emit(w, "StatusNotifierItemRegistered", item);
}

GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* name, GError** error, gpointer data) {
  auto* w = static_cast<Watcher*>(data);
  std::string n = name;
  if (n == "RegisteredStatusNotifierItems") {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
    // The map yields byte order, not order of registration: ":1.10/x" comes before ":1.9/x". A
    // client that takes the first entry gets the lowest key.
    for (const auto& [item, watch] : w->items) g_variant_builder_add(&b, "s", item.c_str());
    return g_variant_builder_end(&b);
  }
  if (n == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (n == "ProtocolVersion") return g_variant_new_int32(0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

void on_name_acquired(GDBusConnection*, const gchar*, gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
}

// Called when the name cannot be had at startup as well as when it is lost later.
void on_name_lost(GDBusConnection*, const gchar*, gpointer data) {
  auto* w = static_cast<Watcher*>(data);
  std::fprintf(stderr, "sni-watcher: cannot own %s\n", kName);
  w->exit_code = 1;
  g_main_loop_quit(w->loop);
}

// GLib delivers this from the main loop and not in signal context, so quitting the loop here is
// allowed.
gboolean on_signal(gpointer data) {
  g_main_loop_quit(static_cast<Watcher*>(data)->loop);
  return G_SOURCE_REMOVE;
}

}  // namespace

int serve_watcher() {
  Watcher w;
  GError* error = nullptr;
  w.connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!w.connection) {
    std::fprintf(stderr, "sni-watcher: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {&on_method, &on_get_property, nullptr, {}};
  // Exported before the name is requested, so whoever sees the name appear can call the object at
  // once.
  guint reg = g_dbus_connection_register_object(w.connection, kPath, info->interfaces[0], &vtable,
                                                &w, nullptr, &error);
  if (!reg) {
    std::fprintf(stderr, "sni-watcher: %s\n", error->message);
    g_error_free(error);
    return 1;
  }
  // Must exist before the name and signal callbacks are set up, since they quit it.
  w.loop = g_main_loop_new(nullptr, FALSE);
  guint owner = g_bus_own_name_on_connection(w.connection, kName, G_BUS_NAME_OWNER_FLAGS_NONE,
                                             &on_name_acquired, &on_name_lost, &w, nullptr);
  g_unix_signal_add(SIGTERM, &on_signal, &w);
  g_unix_signal_add(SIGINT, &on_signal, &w);
  g_main_loop_run(w.loop);
  g_bus_unown_name(owner);
  for (auto& [item, watch] : w.items) g_bus_unwatch_name(watch);
  g_dbus_connection_unregister_object(w.connection, reg);
  // Sends out messages still queued, which would otherwise be lost when the process exits.
  g_dbus_connection_flush_sync(w.connection, nullptr, nullptr);
  g_dbus_node_info_unref(info);
  g_main_loop_unref(w.loop);
  g_object_unref(w.connection);
  return w.exit_code;
}
