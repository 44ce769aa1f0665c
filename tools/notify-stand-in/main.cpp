// A stand-in notification server for tests on a private session bus.
//
//   qm-notify-stand-in --record FILE [--refuse] [--no-markup]
//
// Owns org.freedesktop.Notifications and appends one JSON line to FILE for each Notify call:
// {"id", "app_name", "replaces_id", "app_icon", "summary", "body", "actions", "hints",
// "expire_timeout", "sender"}. Besides the standard interface, the object
// /org/freedesktop/Notifications has com.quillmark.NotifyStandIn, which tests call to act as the
// person at the desktop:
//   Click(u id)                  ActionInvoked(id, "default"), then NotificationClosed(id, 2)
//   Invoke(u id, s action)       ActionInvoked(id, action)
//   Close(u id, u reason)        NotificationClosed(id, reason)
//   Refuse(b refuse)             later Notify calls fail (or work again)
//   Shown() -> au                the ids still on screen
// It prints "ready" on standard output once it owns the name, and ends when the bus goes away.
#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace {

// Plays the notification server on the session bus, with one object carrying both the standard
// interface and the one tests drive. main fills a Server from the arguments and runs a GLib main
// loop; on_bus registers the object, on_name announces readiness, and every method call then lands
// in on_call. The set of shown ids ties the two interfaces together: Notify adds to it, the
// closing calls take from it, and emit tells the clients. Losing the name ends the loop and the
// process.
constexpr const char* kPath = "/org/freedesktop/Notifications";
// GDBus checks incoming arguments against these signatures before it calls on_call, which
// therefore unpacks them without type checks. A changed signature here needs the matching format
// string there. on_bus registers exactly two interfaces by index.
constexpr const char* kXml = R"(<node>
  <interface name='org.freedesktop.Notifications'>
    <method name='GetCapabilities'><arg type='as' direction='out'/></method>
    <method name='Notify'>
      <arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>
      <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>
      <arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>
      <arg type='u' direction='out'/>
    </method>
    <method name='CloseNotification'><arg type='u' direction='in'/></method>
    <method name='GetServerInformation'>
      <arg type='s' direction='out'/><arg type='s' direction='out'/>
      <arg type='s' direction='out'/><arg type='s' direction='out'/>
    </method>
    <signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>
    <signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>
  </interface>
  <interface name='com.quillmark.NotifyStandIn'>
    <method name='Click'><arg type='u' direction='in'/></method>
    <method name='Invoke'><arg type='u' direction='in'/><arg type='s' direction='in'/></method>
    <method name='Close'><arg type='u' direction='in'/><arg type='u' direction='in'/></method>
    <method name='Refuse'><arg type='b' direction='in'/></method>
    <method name='Shown'><arg type='au' direction='out'/></method>
  </interface>
</node>)";

// Lives on main's stack and reaches the callbacks as their user data. They all run on the one main
// loop, so no locking is needed.
struct Server {
  std::string record_path;
  bool refuse = false;
  bool markup = true;
  // Starts at 1 because a replaces_id of 0 means that nothing is replaced.
  guint32 next_id = 1;
  // Ids handed out by Notify and not closed since. Being an ordered set, it makes Shown answer in
  // ascending order.
  std::set<guint32> shown;
  GMainLoop* loop = nullptr;
};

// Keeps the common basic types as JSON values and turns the rest, such as arrays and structures,
// into GVariant text with type annotations: a 64-bit 5 becomes the string "int64 5".
nlohmann::json hint_value(GVariant* v) {
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) return g_variant_get_string(v, nullptr);
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN)) return g_variant_get_boolean(v) != FALSE;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_BYTE)) return g_variant_get_byte(v);
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) return g_variant_get_int32(v);
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(v);
  gchar* printed = g_variant_print(v, TRUE);
  std::string text = printed;
  g_free(printed);
  return text;
}

// The null destination broadcasts the signal to every client that listens. A fresh params from
// g_variant_new is floating and is consumed by the call, so callers do not release it.
void emit(GDBusConnection* bus, const char* signal, GVariant* params) {
  g_dbus_connection_emit_signal(bus, nullptr, kPath, "org.freedesktop.Notifications", signal,
                                params, nullptr);
}

void record(Server& server, GVariant* params, guint32 id, const char* sender) {
  const gchar *app_name, *icon, *summary, *body;
  guint32 replaces_id;
  gint32 expire;
  // These two are new references, released below once the line has been filled. The "&s" strings
  // are borrowed from params instead and must not be freed.
  GVariant* actions = g_variant_get_child_value(params, 5);
  GVariant* hints = g_variant_get_child_value(params, 6);
  g_variant_get_child(params, 0, "&s", &app_name);
  g_variant_get_child(params, 1, "u", &replaces_id);
  g_variant_get_child(params, 2, "&s", &icon);
  g_variant_get_child(params, 3, "&s", &summary);
  g_variant_get_child(params, 4, "&s", &body);
  g_variant_get_child(params, 7, "i", &expire);
  nlohmann::json line = {{"id", id},
                         {"app_name", app_name},
                         {"replaces_id", replaces_id},
                         {"app_icon", icon},
                         {"summary", summary},
                         {"body", body},
                         {"actions", nlohmann::json::array()},
                         {"hints", nlohmann::json::object()},
                         {"expire_timeout", expire},
                         {"sender", sender}};
  gsize n = 0;
  // The array is newly allocated but its strings still belong to actions, so only the array is
  // freed, and actions has to stay alive until they are copied.
  const gchar** names = g_variant_get_strv(actions, &n);
  for (gsize i = 0; i < n; ++i) line["actions"].push_back(names[i]);
  g_free(names);
  GVariantIter iter;
  g_variant_iter_init(&iter, hints);
  const gchar* key;
  GVariant* value;
  // Each step hands over a new reference to the value, already taken out of its variant wrapper,
  // so it is released on every pass; the key is only borrowed.
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    line["hints"][key] = hint_value(value);
    g_variant_unref(value);
  }
  g_variant_unref(actions);
  g_variant_unref(hints);
  // Opened and closed on each call, so the line is written out before on_call replies. A test can
  // read it as soon as its Notify returns.
  std::ofstream out(server.record_path, std::ios::app);
  out << line.dump() << "\n";
}

// Picks the branch by interface and method name, and each path answers the invocation exactly
// once. The test methods are matched by name alone, which works because none of them shares a name
// with a standard method.
void on_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar* interface,
             const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
             gpointer data) {
  auto& server = *static_cast<Server*>(data);
  const bool standard = g_str_equal(interface, "org.freedesktop.Notifications");
  if (standard && g_str_equal(method, "GetCapabilities")) {
    const gchar* with_markup[] = {"actions", "body", "body-markup", nullptr};
    const gchar* plain[] = {"actions", "body", nullptr};
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(^as)", server.markup ? with_markup : plain));
  } else if (standard && g_str_equal(method, "GetServerInformation")) {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "qm-notify-stand-in", "Quillmark", "1", "1.2"));
  } else if (standard && g_str_equal(method, "Notify")) {
    // A refused call uses up no id and leaves no line in the record.
    if (server.refuse) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 "notices refused");
      return;
    }
    guint32 replaces_id = 0;
    g_variant_get_child(params, 1, "u", &replaces_id);
    // An id is reused only while it is still shown. With 1 and 2 shown and next_id at 3, replacing
    // 2 returns 2, while replacing 7 returns 3 and moves next_id to 4.
    const guint32 id =
        replaces_id && server.shown.count(replaces_id) ? replaces_id : server.next_id++;
    server.shown.insert(id);
    record(server, params, id, sender);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else if (standard && g_str_equal(method, "CloseNotification")) {
    guint32 id = 0;
    g_variant_get(params, "(u)", &id);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Reason 3 stands for a close asked for by CloseNotification. An id that is not shown gets its
    // reply but no signal.
    if (server.shown.erase(id)) emit(bus, "NotificationClosed", g_variant_new("(uu)", id, 3u));
  } else if (g_str_equal(method, "Click")) {
    guint32 id = 0;
    g_variant_get(params, "(u)", &id);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    emit(bus, "ActionInvoked", g_variant_new("(us)", id, "default"));
    // ActionInvoked has gone out for any id, but the close, with reason 2 for a dismissal by the
    // user, follows only if the id was shown. A second Click on the same id therefore sends just
    // the action.
    if (server.shown.erase(id)) emit(bus, "NotificationClosed", g_variant_new("(uu)", id, 2u));
  } else if (g_str_equal(method, "Invoke")) {
    guint32 id = 0;
    const gchar* action = nullptr;
    g_variant_get(params, "(u&s)", &id, &action);
    // The id stays in shown, so a test can invoke several actions on one notification and close it
    // separately.
    emit(bus, "ActionInvoked", g_variant_new("(us)", id, action));
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (g_str_equal(method, "Close")) {
    guint32 id = 0, reason = 0;
    g_variant_get(params, "(uu)", &id, &reason);
    // Unlike CloseNotification, this sends the signal even when the id was not shown, with
    // whatever reason the test passes.
    server.shown.erase(id);
    emit(bus, "NotificationClosed", g_variant_new("(uu)", id, reason));
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (g_str_equal(method, "Refuse")) {
    // The "b" format writes a gboolean, which is as wide as an int, so it needs its own variable;
    // pointing it at the bool member would overwrite what lies beside it.
    gboolean refuse = FALSE;
    g_variant_get(params, "(b)", &refuse);
    server.refuse = refuse;
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (g_str_equal(method, "Shown")) {
    // Giving the type up front lets an empty set still produce a valid empty array. g_variant_new
    // consumes the builder, so it needs no clearing.
    GVariantBuilder ids;
    g_variant_builder_init(&ids, G_VARIANT_TYPE("au"));
    for (guint32 id : server.shown) g_variant_builder_add(&ids, "u", id);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(au)", &ids));
  } else {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
  }
}

GDBusNodeInfo* node_info() {
  // Parsed on first use and kept until the process ends, since on_bus takes its interface pointers
  // from it.
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
  return info;
}

// GLib calls this before it requests the name, so both interfaces are in place by the time a
// client can reach the object through that name. data is the Server that on_call receives.
void on_bus(GDBusConnection* bus, const gchar*, gpointer data) {
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  for (int i = 0; i < 2; ++i) {
    g_dbus_connection_register_object(bus, kPath, node_info()->interfaces[i], &vtable, data,
                                      nullptr, nullptr);
  }
}

void on_name(GDBusConnection*, const gchar*, gpointer) {
  // endl flushes, so a test waiting on a pipe sees the line at once.
  std::cout << "ready" << std::endl;
}

// Also called when no bus connection could be made, as well as when the name is taken or lost
// later.
void on_name_lost(GDBusConnection*, const gchar* name, gpointer data) {
  std::cerr << "qm-notify-stand-in: cannot own " << name << "\n";
  g_main_loop_quit(static_cast<Server*>(data)->loop);
}

}  // namespace

int main(int argc, char** argv) {
  Server server;
  for (int i = 1; i < argc; ++i) {
    // A trailing --record with no file after it fails this test and falls through to the usage
    // message.
    if (!std::strcmp(argv[i], "--record") && i + 1 < argc) {
      server.record_path = argv[++i];
    } else if (!std::strcmp(argv[i], "--refuse")) {
      server.refuse = true;
    } else if (!std::strcmp(argv[i], "--no-markup")) {
      server.markup = false;
    } else {
      std::cerr << "usage: qm-notify-stand-in --record FILE [--refuse] [--no-markup]\n";
      return 2;
    }
  }
  if (server.record_path.empty()) {
    std::cerr << "qm-notify-stand-in: --record FILE is needed\n";
    return 2;
  }
  // Created before the name is requested, because on_name_lost quits it through server.
  server.loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                 on_bus, on_name, on_name_lost, &server, nullptr);
  g_main_loop_run(server.loop);
  g_main_loop_unref(server.loop);
  // Only on_name_lost stops the loop, so getting here counts as a failure.
  return 1;
}
