/*
 * Drives the first item listed by the session bus's StatusNotifierWatcher through blocking D-Bus
 * calls and turns the outcome into a process exit code. Each command polls the watcher until an
 * item turns up, which yields a connection, a bus name and an object path, and then sends its
 * calls to that address. Menu commands ask the item for the path of its menu object first. Where
 * the layout is needed, it is read as nested JSON arrays, which serve both the dump and the search
 * by label.
 */
#include "item_client.h"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "variant_json.h"

namespace {

// Holds one reference to the connection and drops it when the command returns, on failures too.
// Pass it by reference: a copy would release the same reference a second time.
struct Item {
  GDBusConnection* connection = nullptr;
  std::string bus;
  std::string path;
  ~Item() {
    if (connection) g_object_unref(connection);
  }
};

// The caller must unref a non-null reply; null means the error has already been printed. Floating
// `params` are consumed by the call, and a null `reply_type` accepts a reply of whatever type.
GVariant* call(const Item& item, const char* path, const char* iface, const char* method,
               GVariant* params, const char* reply_type) {
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(item.connection, item.bus.c_str(), path, iface, method, params,
                                  reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  if (!reply) {
    std::fprintf(stderr, "sni-watcher: %s.%s: %s\n", iface, method, error->message);
    g_error_free(error);
  }
  return reply;
}

// The first registered item, waiting for one to come.
bool find_item(double wait_seconds, Item& item) {
  GError* error = nullptr;
  item.connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!item.connection) {
    std::fprintf(stderr, "sni-watcher: %s\n", error->message);
    g_error_free(error);
    return false;
  }
  gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(wait_seconds * 1e6);
  for (;;) {
    // A failed call counts like an empty list, so the watcher may start after this command. The
    // deadline is tested only after an attempt, so a wait of 0 still asks once.
    GVariant* reply = g_dbus_connection_call_sync(
        item.connection, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
        "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply) {
      GVariant* list = nullptr;
      g_variant_get(reply, "(v)", &list);
      std::optional<std::string> first;
      if (g_variant_n_children(list) > 0) {
        const gchar* s = nullptr;
        g_variant_get_child(list, 0, "&s", &s);
        // The "&s" text points into `list`, so it is copied before the unref below.
        first = s;
      }
      g_variant_unref(list);
      g_variant_unref(reply);
      if (first) {
        // ":1.42/org/app/Item" splits into bus ":1.42" and path "/org/app/Item". Without a slash
        // the whole text is the bus name and the default path applies.
        auto slash = first->find('/');
        item.bus = first->substr(0, slash);
        item.path = slash == std::string::npos ? "/StatusNotifierItem" : first->substr(slash);
        return true;
      }
    }
    if (g_get_monotonic_time() > deadline) {
      std::fprintf(stderr, "sni-watcher: no item is registered\n");
      return false;
    }
    g_usleep(100000);
  }
}

// An empty result stands for a failed read as well as an empty property.
std::string menu_path(const Item& item) {
  GVariant* reply = call(item, item.path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), "(v)");
  if (!reply) return {};
  GVariant* v = nullptr;
  g_variant_get(reply, "(v)", &v);
  std::string path = g_variant_get_string(v, nullptr);
  g_variant_unref(v);
  g_variant_unref(reply);
  return path;
}

// A single underscore is dropped and a doubled one becomes a literal underscore: "_Open" gives
// "Open", "a__b" gives "a_b".
std::string unmnemonic(const std::string& label) {
  std::string out;
  for (size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '_') {
      if (i + 1 < label.size() && label[i + 1] == '_') out += '_', ++i;
      continue;
    }
    out += label[i];
  }
  return out;
}

// Searches depth first, a node before its children, so the earliest of several equal labels wins.
// A node is the array [id, properties, children].
std::optional<int> find_label(const nlohmann::json& node, const std::string& label) {
  const auto& props = node[1];
  if (props.contains("label") && unmnemonic(props["label"].get<std::string>()) == label) {
    return node[0].get<int>();
  }
  for (const auto& child : node[2]) {
    if (auto found = find_label(child, label)) return found;
  }
  return std::nullopt;
}

// The whole menu as [revision, root node].
std::optional<nlohmann::json> read_layout(const Item& item, const std::string& menu) {
  // Parent 0 with depth -1 asks for the whole tree from the root, and the empty name list for all
  // properties.
  GVariant* layout =
      call(item, menu.c_str(), "com.canonical.dbusmenu", "GetLayout",
           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
  if (!layout) return std::nullopt;
  nlohmann::json out = variant_json(layout);
  g_variant_unref(layout);
  return out;
}

// Layout nodes as objects: {"id", "properties", "children"}.
nlohmann::json layout_object(const nlohmann::json& node) {
  // Starts as an array so that a leaf is written as [] and not as null.
  nlohmann::json children = nlohmann::json::array();
  for (const auto& child : node[2]) children.push_back(layout_object(child));
  return {{"id", node[0]}, {"properties", node[1]}, {"children", children}};
}

}  // namespace

int dump_item(double wait_seconds) {
  Item item;
  if (!find_item(wait_seconds, item)) return 1;
  GVariant* props = call(item, item.path.c_str(), "org.freedesktop.DBus.Properties", "GetAll",
                         g_variant_new("(s)", "org.kde.StatusNotifierItem"), "(a{sv})");
  if (!props) return 1;
  nlohmann::json out;
  out["service"] = item.bus;
  out["path"] = item.path;
  // The reply is a one-element tuple, hence the [0] to reach the dictionary.
  out["item"] = variant_json(props)[0];
  g_variant_unref(props);
  std::string menu = menu_path(item);
  // Without a menu path the dump simply has no "menu" member, while a layout that fails to load
  // fails the command before anything is printed.
  if (!menu.empty()) {
    auto l = read_layout(item, menu);
    if (!l) return 1;
    nlohmann::json& layout = *l;
    out["menu"] = {{"revision", layout[0]}, {"layout", layout_object(layout[1])}};
  }
  std::printf("%s\n", out.dump(2).c_str());
  return 0;
}

int call_item(double wait_seconds, const std::string& method,
              const std::vector<std::string>& args) {
  Item item;
  if (!find_item(wait_seconds, item)) return 1;
  GVariant* params = nullptr;
  if (method == "Scroll") {
    // Missing arguments fall back to one step, "vertical"; the other methods below fall back to
    // the point 0, 0.
    params = g_variant_new("(is)", args.size() > 0 ? std::atoi(args[0].c_str()) : 1,
                           args.size() > 1 ? args[1].c_str() : "vertical");
  } else {
    params = g_variant_new("(ii)", args.size() > 0 ? std::atoi(args[0].c_str()) : 0,
                           args.size() > 1 ? std::atoi(args[1].c_str()) : 0);
  }
  GVariant* reply =
      call(item, item.path.c_str(), "org.kde.StatusNotifierItem", method.c_str(), params, nullptr);
  if (!reply) return 1;
  g_variant_unref(reply);
  return 0;
}

int click_menu(double wait_seconds, const std::string& target) {
  Item item;
  if (!find_item(wait_seconds, item)) return 1;
  std::string menu = menu_path(item);
  if (menu.empty()) return 1;
  int id = 0;
  // "#12" sends 12 without reading the layout. A lone "#" is too short for this and is looked up
  // as a label.
  if (target.size() > 1 && target[0] == '#') {
    id = std::atoi(target.c_str() + 1);
  } else {
    auto layout = read_layout(item, menu);
    if (!layout) return 1;
    auto found = find_label((*layout)[1], target);
    if (!found) {
      std::fprintf(stderr, "sni-watcher: no menu entry is labelled \"%s\"\n", target.c_str());
      return 1;
    }
    id = *found;
  }
  // The event carries a dummy integer as its data and the current time in whole seconds, cut from
  // microseconds.
  GVariant* reply = call(item, menu.c_str(), "com.canonical.dbusmenu", "Event",
                         g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0),
                                       static_cast<guint32>(g_get_real_time() / 1000000)),
                         nullptr);
  if (!reply) return 1;
  g_variant_unref(reply);
  return 0;
}
