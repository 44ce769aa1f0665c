/*
 * Serves a numbered menu model over D-Bus under the com.canonical.dbusmenu interface. After
 * export_on() registers the object, GDBus routes calls to on_method, which looks entries up in the
 * model by number and builds replies with properties() and layout(). Clicks travel the other way:
 * the number is resolved to an item id and handed to the activation callback after the caller has
 * been answered. The emit functions announce model changes as signals and do nothing before a
 * successful export.
 */
#include "platform/gtk/tray/dbus_menu.h"

#include <memory>
#include <vector>

#include "platform/gtk/dbus/interface.h"

namespace qm::platform::gtk {
namespace {

// Has to match the interface name inside kIntrospection, since the export passes both together and
// the signals are sent under this one.
constexpr const char* kInterface = "com.canonical.dbusmenu";

// GDBus checks incoming arguments and replies against these signatures, so a type changed here
// must change in the format strings of on_method and the emit functions too.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

// "&s" only borrows each string from the array; the set stores copies, so it outlives the variant.
// An empty array gives an empty set, which properties() takes as a request for all names.
std::set<std::string> string_set(GVariant* strv) {
  std::set<std::string> out;
  GVariantIter iter;
  const gchar* s = nullptr;
  g_variant_iter_init(&iter, strv);
  while (g_variant_iter_next(&iter, "&s", &s)) out.insert(s);
  return out;
}

// Order and duplicates are kept, so an id asked for twice is answered twice.
std::vector<std::int32_t> int_list(GVariant* ai) {
  std::vector<std::int32_t> out;
  GVariantIter iter;
  gint32 n = 0;
  g_variant_iter_init(&iter, ai);
  while (g_variant_iter_next(&iter, "i", &n)) out.push_back(n);
  return out;
}

// Answering uses up the invocation, so callers return right after this.
void return_error(GDBusMethodInvocation* invocation, const std::string& message) {
  g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                             message.c_str());
}

}  // namespace

// The model is held by reference and has to outlive this object.
DbusMenu::DbusMenu(NumberedMenu& model, Activate on_activate)
    : model_(model), on_activate_(std::move(on_activate)) {}

// Unregistering needs the connection, so it comes before the unref. It also stops GDBus from
// calling back with a dangling pointer to this object.
DbusMenu::~DbusMenu() {
  if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
  if (connection_) g_object_unref(connection_);
}

// Menu clients read a single underscore as the mark of an access key and a doubled one as a
// literal underscore: "save_as" becomes "save__as".
std::string DbusMenu::escape_label(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// Returns an empty string on success, otherwise the error text. The members are set only after the
// registration succeeds, so a failure leaves the destructor nothing more to undo.
std::string DbusMenu::export_on(GDBusConnection* connection, const char* path) {
  static const GDBusInterfaceVTable vtable = {
      &DbusMenu::on_method, &DbusMenu::on_get_property, nullptr, {}};
  GError* error = nullptr;
  guint id = g_dbus_connection_register_object(
      connection, path, dbus_interface(kIntrospection, kInterface), &vtable, this, nullptr, &error);
  if (!id) return take_error(error, "cannot export the menu");
  registration_ = id;
  connection_ = G_DBUS_CONNECTION(g_object_ref(connection));
  path_ = path;
  return {};
}

// Builds the property dictionary of one entry, limited to the given names, or complete when names
// is empty. The result is a floating reference that the caller must put into another variant or
// sink and release.
GVariant* DbusMenu::properties(const NumberedMenuNode& node,
                               const std::set<std::string>& names) const {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  auto add = [&](const char* name, GVariant* value) {
    if (names.empty() || names.count(name)) {
      g_variant_builder_add(&b, "{sv}", name, value);
    } else {
      // A wanted value is taken over by the builder. An unwanted one is still floating, so it is
      // sunk first and then dropped, or it would leak.
      g_variant_unref(g_variant_ref_sink(value));
    }
  };
  using Kind = MenuItem::Kind;
  // Number 0 is the root, which has no label or state of its own and only says that it holds
  // children.
  if (node.number == 0) {
    add("children-display", g_variant_new_string("submenu"));
  } else if (node.kind == Kind::separator) {
    add("type", g_variant_new_string("separator"));
    add("visible", g_variant_new_boolean(TRUE));
  } else {
    add("label", g_variant_new_string(escape_label(node.text).c_str()));
    add("enabled", g_variant_new_boolean(node.enabled));
    add("visible", g_variant_new_boolean(TRUE));
    if (node.kind == Kind::check) {
      add("toggle-type", g_variant_new_string("checkmark"));
      add("toggle-state", g_variant_new_int32(node.checked ? 1 : 0));
    }
    if (node.kind == Kind::submenu) add("children-display", g_variant_new_string("submenu"));
  }
  return g_variant_builder_end(&b);
}

// Builds the (number, properties, children) triple recursively. It has no depth limit itself: it
// follows whatever children the node carries, so the limit is applied when the model makes the
// node. A root with one separator numbered 1 gives (0, {children-display: submenu}, [(1, {type:
// separator, visible: true}, [])]).
GVariant* DbusMenu::layout(const NumberedMenuNode& node, const std::set<std::string>& names) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  for (const auto& child : node.children) {
    g_variant_builder_add(&children, "v", layout(child, names));
  }
  GVariant* parts[] = {g_variant_new_int32(node.number), properties(node, names),
                       g_variant_builder_end(&children)};
  return g_variant_new_tuple(parts, 3);
}

void DbusMenu::deliver_click(std::int32_t number) {
  // A copy: the handler may end the menu while it runs.
  Activate activate = on_activate_;
  // A number for which the model gives no id is ignored without an error.
  if (auto id = model_.activatable_id(number); id && activate) activate(*id);
}

// Every branch answers the invocation exactly once, errors included; a new branch must do so too,
// or the caller waits until its timeout.
void DbusMenu::on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                         const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                         gpointer data) {
  auto* self = static_cast<DbusMenu*>(data);
  std::string name = method;
  if (name == "GetLayout") {
    gint32 parent = 0, depth = 0;
    GVariant* names_v = nullptr;
    // "@as" hands over a reference to the array itself, hence the unref once the names are copied.
    g_variant_get(params, "(ii@as)", &parent, &depth, &names_v);
    auto names = string_set(names_v);
    g_variant_unref(names_v);
    // Read the revision first: a change between the two reads then shows as a newer revision.
    std::uint32_t revision = self->model_.revision();
    auto node = self->model_.node(parent, depth);
    if (!node) return return_error(invocation, "no menu entry " + std::to_string(parent));
    GVariant* parts[] = {g_variant_new_uint32(revision), self->layout(*node, names)};
    g_dbus_method_invocation_return_value(invocation, g_variant_new_tuple(parts, 2));
  } else if (name == "GetGroupProperties") {
    GVariant* ids_v = nullptr;
    GVariant* names_v = nullptr;
    g_variant_get(params, "(@ai@as)", &ids_v, &names_v);
    auto ids = int_list(ids_v);
    auto names = string_set(names_v);
    g_variant_unref(ids_v);
    g_variant_unref(names_v);
    std::vector<NumberedMenuNode> nodes;
    if (ids.empty()) {
      // No ids asks for every entry.
      std::vector<NumberedMenuNode> stack{*self->model_.node(0, -1)};
      // Flattens the tree with a stack instead of recursion. Children are moved out before their
      // parent is stored, so the stored nodes carry no subtrees. A root with leaves 1 and 2 comes
      // out as 0, 2, 1; each reply entry names its number.
      while (!stack.empty()) {
        NumberedMenuNode n = std::move(stack.back());
        stack.pop_back();
        for (auto& child : n.children) stack.push_back(std::move(child));
        n.children.clear();
        nodes.push_back(std::move(n));
      }
    } else {
      for (auto id : ids) {
        // Unknown ids are left out of the reply, whereas GetLayout and GetProperty answer an error
        // for them.
        if (auto n = self->model_.node(id, 0)) nodes.push_back(std::move(*n));
      }
    }
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
    for (const auto& n : nodes) {
      g_variant_builder_add(&b, "(i@a{sv})", n.number, self->properties(n, names));
    }
    // Passing the builder to g_variant_new ends it and frees its storage, so it needs no clear.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &b));
  } else if (name == "GetProperty") {
    gint32 id = 0;
    const gchar* prop = nullptr;
    g_variant_get(params, "(i&s)", &id, &prop);
    auto node = self->model_.node(id, 0);
    if (!node) return return_error(invocation, "no menu entry " + std::to_string(id));
    GVariant* props = self->properties(*node, {prop});
    // The lookup returns a reference of its own, so props can be released before value is used. It
    // is null when the entry has no such property, for example toggle-state on an entry that is
    // not a check item.
    GVariant* value = g_variant_lookup_value(props, prop, nullptr);
    g_variant_unref(g_variant_ref_sink(props));
    if (!value) return return_error(invocation, std::string("no property ") + prop);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    g_variant_unref(value);
  } else if (name == "Event") {
    gint32 id = 0;
    const gchar* event = nullptr;
    g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
    // event points into params, which may be freed once the call is answered, so the name is
    // copied before that.
    std::string event_id = event;
    if (!self->model_.node(id, 0)) {
      return return_error(invocation, "no menu entry " + std::to_string(id));
    }
    // Answer first: the handler may run for a while (a dialog with its own loop).
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Other events are acknowledged and otherwise ignored.
    if (event_id == "clicked") self->deliver_click(id);
  } else if (name == "EventGroup") {
    GVariantIter* iter = nullptr;
    g_variant_get(params, "(a(isvu))", &iter);
    std::vector<std::int32_t> clicks;
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 id = 0;
    const gchar* event = nullptr;
    GVariant* data_v = nullptr;
    guint32 timestamp = 0;
    // Each round yields a new reference for the "v" argument, which has to be released even though
    // the data is not used.
    while (g_variant_iter_next(iter, "(i&svu)", &id, &event, &data_v, &timestamp)) {
      g_variant_unref(data_v);
      if (!self->model_.node(id, 0)) {
        g_variant_builder_add(&errors, "i", id);
      } else if (std::string(event) == "clicked") {
        // Clicks are only collected here, so that the reply goes out before a handler runs. With
        // "clicked" on a known 3 and an unknown 99, the reply lists 99 as an error and 3 is
        // delivered afterwards.
        clicks.push_back(id);
      }
    }
    g_variant_iter_free(iter);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    // A handler may end the menu (quit), so nothing of it is touched between the calls.
    std::vector<std::string> ids;
    // All numbers are turned into ids before the first handler runs, because a handler may change
    // or end the model they refer to.
    for (auto number : clicks) {
      if (auto item = self->model_.activatable_id(number)) ids.push_back(*item);
    }
    Activate activate = self->on_activate_;
    for (const auto& item : ids) {
      if (activate) activate(item);
    }
  } else if (name == "AboutToShow") {
    // No update is requested before showing; changes are announced through the signals below
    // instead.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (name == "AboutToShowGroup") {
    GVariant* ids_v = nullptr;
    g_variant_get(params, "(@ai)", &ids_v);
    GVariantBuilder none, errors;
    g_variant_builder_init(&none, G_VARIANT_TYPE("ai"));
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    // Only unknown ids are reported; the list of needed updates stays empty, in line with
    // AboutToShow.
    for (auto id : int_list(ids_v)) {
      if (!self->model_.node(id, 0)) g_variant_builder_add(&errors, "i", id);
    }
    g_variant_unref(ids_v);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", &none, &errors));
  } else {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
  }
}

// These values are fixed and do not depend on the menu, so the user data is not used.
GVariant* DbusMenu::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* name, GError** error, gpointer) {
  std::string n = name;
  if (n == "Version") return g_variant_new_uint32(3);
  if (n == "TextDirection") return g_variant_new_string("ltr");
  if (n == "Status") return g_variant_new_string("normal");
  if (n == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  // GDBus requires the error to be set whenever a property getter returns null.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

// Sends the complete current properties of the given entries in one signal. Numbers the model no
// longer knows are skipped, and if none is left no signal goes out.
void DbusMenu::emit_properties(const std::set<std::int32_t>& numbers) {
  if (!registration_) return;
  GVariantBuilder updated, removed;
  g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
  g_variant_builder_init(&removed, G_VARIANT_TYPE("a(ias)"));
  bool any = false;
  for (auto number : numbers) {
    auto node = model_.node(number, 0);
    if (!node) continue;
    g_variant_builder_add(&updated, "(i@a{sv})", number, properties(*node, {}));
    any = true;
  }
  if (!any) {
    // A builder that is never ended keeps its memory until it is cleared.
    g_variant_builder_clear(&updated);
    g_variant_builder_clear(&removed);
    return;
  }
  g_dbus_connection_emit_signal(connection_, nullptr, path_.c_str(), kInterface,
                                "ItemsPropertiesUpdated",
                                g_variant_new("(a(ia{sv})a(ias))", &updated, &removed), nullptr);
}

// The revision is read from the model at this moment, so the model has to be changed before this
// is called. The parent number tells clients which part of the tree to fetch again, 0 being the
// whole menu.
void DbusMenu::emit_layout(std::int32_t parent) {
  if (!registration_) return;
  g_dbus_connection_emit_signal(connection_, nullptr, path_.c_str(), kInterface, "LayoutUpdated",
                                g_variant_new("(ui)", model_.revision(), parent), nullptr);
}

}  // namespace qm::platform::gtk
