#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "platform/numbered_menu.h"

namespace qm::platform::gtk {

// Publishes a NumberedMenu as a com.canonical.dbusmenu object, the menu protocol tray hosts
// read. Lives on the UI thread: method calls arrive there and the emit_* calls are made there.
class DbusMenu {
 public:
  using Activate = std::function<void(const std::string& item_id)>;

  DbusMenu(NumberedMenu& model, Activate on_activate);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  // Exports the object; answers the error text or an empty text.
  std::string export_on(GDBusConnection* connection, const char* path);

  // Tells hosts that the properties of these nodes changed (numbers that are gone are skipped).
  void emit_properties(const std::set<std::int32_t>& numbers);
  // Tells hosts that the children of node `parent` were replaced.
  void emit_layout(std::int32_t parent);

  // The label as hosts read it: an underscore marks a mnemonic, so literal ones are doubled.
  static std::string escape_label(const std::string& text);

 private:
  static void on_method(GDBusConnection*, const gchar* sender, const gchar* path,
                        const gchar* iface, const gchar* method, GVariant* params,
                        GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const gchar* sender, const gchar* path,
                                   const gchar* iface, const gchar* name, GError** error,
                                   gpointer self);
  GVariant* layout(const NumberedMenuNode& node, const std::set<std::string>& names) const;
  GVariant* properties(const NumberedMenuNode& node, const std::set<std::string>& names) const;
  void deliver_click(std::int32_t number);

  NumberedMenu& model_;
  Activate on_activate_;
  GDBusConnection* connection_ = nullptr;
  std::string path_;
  guint registration_ = 0;
};

}  // namespace qm::platform::gtk
