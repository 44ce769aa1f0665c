/*
 * Provides small D-Bus helpers: cached introspection lookup, object path building and error text
 * extraction.
 */
#include "platform/gtk/dbus/interface.h"

#include <map>
#include <memory>
#include <mutex>

namespace qm::platform::gtk {
namespace {

struct NodeInfoUnref {
  void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
};

}  // namespace

GDBusInterfaceInfo* dbus_interface(const char* xml, const char* name) {
  static std::mutex mutex;
  static std::map<const char*, std::unique_ptr<GDBusNodeInfo, NodeInfoUnref>> parsed;
  std::lock_guard lock(mutex);
  // The key is the pointer, not the text, so pass the same constant each time. A failed parse
  // stays null and is tried again on the next call.
  auto& info = parsed[xml];
  if (!info) info.reset(g_dbus_node_info_new_for_xml(xml, nullptr));
  return info ? g_dbus_node_info_lookup_interface(info.get(), name) : nullptr;
}

std::string dbus_object_path(const std::string& name) {
  std::string path = "/";
  for (char c : name) {
    if (c == '.') {
      path += '/';
    } else {
      // For example, "org.my-app" gives "/org/my_app".
      path += g_ascii_isalnum(c) ? c : '_';
    }
  }
  return path;
}

std::string take_error(GError* error, const char* fallback) {
  std::string why = error ? error->message : fallback;
  if (error) g_error_free(error);
  return why;
}

}  // namespace qm::platform::gtk
