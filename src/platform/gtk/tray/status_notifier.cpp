/*
 * Puts a tray icon on the session bus as a StatusNotifierItem object and turns the host's calls
 * into handler events. The factory checks the options, builds the tray and starts it: connect,
 * export the item, export the menu, then watch for the watcher and register with it each time it
 * appears. Setters store the new value, mark what changed and queue a single idle flush, which
 * sends the change signals on the main context the tray was created under. Hosts then read the new
 * values back through the property getter. A mutex guards the tooltip, the pixmaps and the flush
 * state.
 */
#include "platform/gtk/tray/status_notifier.h"

#include <gio/gio.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "platform/gtk/dbus/interface.h"
#include "platform/gtk/tray/dbus_menu.h"
#include "platform/gtk/tray/pixmap.h"

namespace qm::platform::gtk {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
// Exported in start() and handed to hosts as the Menu property, so both have to use this one
// constant.
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// GLib checks incoming calls against this description before on_method sees them, so the argument
// types here must agree with the g_variant_get formats there, and the property types with what
// on_get_property returns.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg name="status" type="s"/>
    </signal>
  </interface>
</node>)xml";

// Gives a floating variant for the caller to pass on. The array type is named up front, so an
// empty list still makes a valid empty a(iiay).
GVariant* pixmap_list(const std::vector<TrayPixmap>& pixmaps) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
  for (const auto& pixmap : pixmaps) {
    // Copies the pixel bytes, so the variant may outlive the pixmap. The "@ay" below takes over
    // the floating reference.
    GVariant* bytes =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap.argb.data(), pixmap.argb.size(), 1);
    g_variant_builder_add(&b, "(ii@ay)", pixmap.width, pixmap.height, bytes);
  }
  return g_variant_builder_end(&b);
}

// One tray icon and its menu. GLib callbacks hold a bare pointer to this object, so it must not
// move, and the destructor has to stop each of them.
class StatusNotifierTray : public Tray {
 public:
  // Members are initialised in the order of their declaration, so options_ already holds the moved
  // value when its menu and tooltip are read. The thread-default context is taken here, so the
  // tray must be created on the thread where its signals are to be sent.
  StatusNotifierTray(TrayOptions options, TrayHandlers handlers, std::vector<TrayPixmap> pixmaps)
      : options_(std::move(options)),
        handlers_(std::move(handlers)),
        model_(options_.menu),
        menu_(model_,
              [this](const std::string& id) {
                // A copy: the handler may destroy the tray while it runs.
                auto handler = handlers_.on_menu_event;
                if (handler) handler(id);
              }),
        tooltip_(options_.tooltip),
        pixmaps_(std::move(pixmaps)),
        context_(g_main_context_ref_thread_default()),
        cancellable_(g_cancellable_new()) {}

  ~StatusNotifierTray() override {
    // A registration reply still under way is now reported as cancelled, and on_registered returns
    // on that before it touches this object.
    g_cancellable_cancel(cancellable_);
    {
      std::lock_guard lock(mutex_);
      // A queued flush would run with a dangling pointer. Destroying the source detaches it from
      // the context; the unref drops the reference schedule() kept.
      if (flush_source_) {
        g_source_destroy(flush_source_);
        g_source_unref(flush_source_);
        flush_source_ = nullptr;
      }
    }
    // start() may have stopped at any step, so each of these is undone only if it was reached.
    if (watch_) g_bus_unwatch_name(watch_);
    if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
    if (connection_) {
      // Closing the connection drops our bus name: the watcher forgets the item at once.
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    g_object_unref(cancellable_);
    g_main_context_unref(context_);
  }

  // Connects and exports; a missing bus leaves the tray unavailable, which is no failure.
  void start() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) {
      g_message("tray: no session bus: %s", take_error(error, "unknown").c_str());
      return;
    }
    // The message bus flag makes GLib say Hello to the bus, which gives the connection the unique
    // name that on_watcher_appeared registers.
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!connection_) {
      g_message("tray: cannot reach the session bus: %s", take_error(error, "unknown").c_str());
      return;
    }
    // With this set, GLib would end the whole process when the bus connection closes.
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    // No setter is given, as every property in the description is read-only.
    static const GDBusInterfaceVTable vtable = {
        &StatusNotifierTray::on_method, &StatusNotifierTray::on_get_property, nullptr, {}};
    registration_ = g_dbus_connection_register_object(
        connection_, kItemPath, dbus_interface(kIntrospection, kItemInterface), &vtable, this,
        nullptr, &error);
    if (!registration_) {
      g_message("tray: cannot export the item: %s", take_error(error, "unknown").c_str());
      return;
    }
    // The item and its menu are both exported before the watch starts, so a host that learns of
    // the item can read them at once. On failure no watch is set and the tray stays unavailable.
    std::string fault = menu_.export_on(connection_, kMenuPath);
    if (!fault.empty()) {
      g_message("tray: cannot export the menu: %s", fault.c_str());
      return;
    }
    // Also reports a watcher that is already running, so no separate first registration is needed.
    // If none runs, the vanished callback comes first and changes nothing, as available_ starts
    // false.
    watch_ =
        g_bus_watch_name_on_connection(connection_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       &StatusNotifierTray::on_watcher_appeared,
                                       &StatusNotifierTray::on_watcher_vanished, this, nullptr);
  }

  bool available() const override { return available_; }

  void set_tooltip(const std::string& text) override {
    {
      std::lock_guard lock(mutex_);
      // The same text again sends no signal.
      if (tooltip_ == text) return;
      tooltip_ = text;
    }
    // Called after the lock is released: schedule() takes the same mutex, which is not recursive.
    schedule([](Pending& p) { p.tooltip = true; });
  }

  std::string tooltip() const override {
    std::lock_guard lock(mutex_);
    return tooltip_;
  }

  bool set_icon(const TrayImage& image) override {
    // Decoding and scaling happen before the lock is taken, and an unreadable image leaves the
    // current icon in place.
    auto pixmaps = tray_pixmaps(image);
    if (pixmaps.empty()) return false;
    {
      std::lock_guard lock(mutex_);
      pixmaps_ = std::move(pixmaps);
    }
    schedule([](Pending& p) { p.icon = true; });
    return true;
  }

  bool set_item_text(const std::string& id, const std::string& text) override {
    // The model is changed at once; only the signal to the hosts waits for the flush.
    return note(model_.set_text(id, text));
  }
  bool set_item_enabled(const std::string& id, bool enabled) override {
    return note(model_.set_enabled(id, enabled));
  }
  bool set_item_checked(const std::string& id, bool checked) override {
    return note(model_.set_checked(id, checked));
  }

  util::Status replace_submenu(const std::string& id, Menu items) override {
    std::int32_t number = 0;
    // The status tests true on success. On a fault nothing is scheduled and number is not used.
    if (auto fault = model_.replace_children(id, items, &number); !fault) return fault;
    schedule([number](Pending& p) { p.layouts.insert(number); });
    return {};
  }

  Menu menu() const override { return model_.items(); }

 private:
  // Changes made since the last flush on the UI thread.
  struct Pending {
    bool tooltip = false;
    bool icon = false;
    // Sets, so a node that changes ten times before the flush is announced once.
    std::set<std::int32_t> properties;
    std::set<std::int32_t> layouts;
  };

  // Separates an unknown item from an unchanged one: setting a text the item already has returns
  // true but schedules nothing.
  bool note(const NumberedMenu::Update& update) {
    if (update.changed) {
      auto number = update.number;
      schedule([number](Pending& p) { p.properties.insert(number); });
    }
    return update.known;
  }

  // Runs `mark` on the pending changes under the lock and makes sure one flush is queued. A new
  // tooltip, a new icon and two item texts set in a row thus lead to a single on_flush.
  template <class F>
  void schedule(F mark) {
    std::lock_guard lock(mutex_);
    mark(pending_);
    // The flush already queued has not taken pending_ yet, so it will carry this change too.
    if (flush_source_) return;
    // The reference from creation is kept besides the context's own, so the destructor can still
    // destroy the source. on_flush drops it otherwise.
    flush_source_ = g_idle_source_new();
    g_source_set_callback(flush_source_, &StatusNotifierTray::on_flush, this, nullptr);
    g_source_attach(flush_source_, context_);
  }

  static gboolean on_flush(gpointer data) {
    auto* self = static_cast<StatusNotifierTray*>(data);
    Pending pending;
    {
      std::lock_guard lock(self->mutex_);
      // The changes are taken and flush_source_ is cleared under one lock. A change marked after
      // this point finds no source and queues a new flush, so it is not lost.
      pending = std::exchange(self->pending_, {});
      g_source_unref(self->flush_source_);
      self->flush_source_ = nullptr;
    }
    // Signals are sent without the lock, so setters on other threads do not wait for the bus.
    if (!pending.properties.empty()) self->menu_.emit_properties(pending.properties);
    for (auto parent : pending.layouts) self->menu_.emit_layout(parent);
    if (pending.tooltip) self->emit("NewToolTip");
    if (pending.icon) self->emit("NewIcon");
    return G_SOURCE_REMOVE;
  }

  void emit(const char* signal) {
    // A registration implies a connection, so this one test covers a tray that never reached the
    // bus. The signals carry no value; hosts answer them by reading the property again.
    if (registration_) {
      g_dbus_connection_emit_signal(connection_, nullptr, kItemPath, kItemInterface, signal,
                                    nullptr, nullptr);
    }
  }

  void set_available(bool available) {
    // The exchange hands back the old value, so the handler hears of changes only: a second
    // refusal in a row is silent.
    if (available_.exchange(available) == available) return;
    if (handlers_.on_availability) handlers_.on_availability(available);
  }

  // Runs again when the watcher restarts, which registers the item anew. The call goes to the
  // owner's unique name, so it reaches the very instance that appeared.
  static void on_watcher_appeared(GDBusConnection* connection, const gchar*, const gchar* owner,
                                  gpointer data) {
    auto* self = static_cast<StatusNotifierTray*>(data);
    // The item is known by our unique name; the watcher takes the object path as the default.
    g_dbus_connection_call(
        connection, owner, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
        g_variant_new("(s)", g_dbus_connection_get_unique_name(connection)), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, self->cancellable_, &StatusNotifierTray::on_registered, self);
  }

  static void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // Must come before any use of data: after a cancel the tray may already be destroyed.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_error_free(error);
      return;
    }
    auto* self = static_cast<StatusNotifierTray*>(data);
    if (!reply) {
      g_message("tray: the watcher refused the item: %s", take_error(error, "unknown").c_str());
      // The watcher may have accepted the item earlier, so a refusal also takes back availability.
      self->set_available(false);
      return;
    }
    g_variant_unref(reply);
    self->set_available(true);
  }

  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<StatusNotifierTray*>(data)->set_available(false);
  }

  // Turns a host's call into a TrayIconEvent. GLib passes on only methods from the description, so
  // the last branch stands for ContextMenu.
  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                        gpointer data) {
    auto* self = static_cast<StatusNotifierTray*>(data);
    std::string name = method;
    TrayIconEvent event;
    if (name == "Scroll") {
      const gchar* orientation = nullptr;
      // "&s" borrows the string from params, so there is nothing to free.
      g_variant_get(params, "(i&s)", &event.scroll_delta, &orientation);
      event.kind = TrayIconEvent::Kind::scroll;
      // Case is ignored, and any word other than "horizontal" counts as vertical scrolling.
      event.scroll_horizontal = g_ascii_strcasecmp(orientation, "horizontal") == 0;
    } else {
      g_variant_get(params, "(ii)", &event.x, &event.y);
      if (name == "Activate") {
        event.kind = TrayIconEvent::Kind::left_click;
      } else if (name == "SecondaryActivate") {
        event.kind = TrayIconEvent::Kind::middle_click;
      } else {
        event.kind = TrayIconEvent::Kind::context_menu;
      }
    }
    // Answer before the handler runs: it may open a window or a dialog.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Copied because the handler may destroy the tray; self is not used after the call.
    auto handler = self->handlers_.on_icon_event;
    if (handler) handler(event);
  }

  // Returns a floating variant, or null with the error set for a name it does not know.
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* name, GError** error, gpointer data) {
    auto* self = static_cast<StatusNotifierTray*>(data);
    std::string n = name;
    const TrayOptions& o = self->options_;
    if (n == "Category") return g_variant_new_string("ApplicationStatus");
    if (n == "Id") return g_variant_new_string(o.id.c_str());
    if (n == "Title") return g_variant_new_string(o.title.c_str());
    if (n == "Status") return g_variant_new_string("Active");
    if (n == "WindowId") return g_variant_new_int32(0);
    if (n == "IconName") return g_variant_new_string(o.icon_name.c_str());
    // False tells hosts to send Activate on a primary click instead of just opening the menu.
    if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (n == "Menu") return g_variant_new_object_path(kMenuPath);
    if (n == "IconThemePath" || n == "OverlayIconName" || n == "AttentionIconName" ||
        n == "AttentionMovieName") {
      return g_variant_new_string("");
    }
    if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") return pixmap_list({});
    // The answers above come from constants or from options_, which does not change after
    // construction. Only the pixmaps and the tooltip need the lock.
    std::lock_guard lock(self->mutex_);
    if (n == "IconPixmap") return pixmap_list(self->pixmaps_);
    if (n == "ToolTip") {
      // The fields are icon name, icon pixmaps, title and body; the tooltip text travels as the
      // title and the body stays empty.
      return g_variant_new("(s@a(iiay)ss)", o.icon_name.c_str(), pixmap_list({}),
                           self->tooltip_.c_str(), "");
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
  }

  // The order matters: model_ is built from options_, and menu_ holds a reference to model_, so
  // menu_ must come later and be destroyed first.
  TrayOptions options_;
  TrayHandlers handlers_;
  NumberedMenu model_;
  DbusMenu menu_;
  mutable std::mutex mutex_;  // tooltip_, pixmaps_, pending_, flush_source_
  std::string tooltip_;
  std::vector<TrayPixmap> pixmaps_;
  Pending pending_;
  // Non-null exactly while a flush is queued.
  GSource* flush_source_ = nullptr;
  GMainContext* context_;
  GCancellable* cancellable_;
  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  guint watch_ = 0;
  // Atomic because available() reads it without the mutex.
  std::atomic<bool> available_{false};
};

}  // namespace

// Bad options give a null tray with an error text, while a missing bus or watcher still gives a
// tray, one whose available() is false.
TrayFactory::Built StatusNotifierTrayFactory::create_tray(TrayOptions options,
                                                          TrayHandlers handlers) {
  if (auto fault = NumberedMenu::check_items(options.menu); !fault) return {nullptr, fault.error()};
  std::vector<TrayPixmap> pixmaps;
  // Image data takes precedence: if it cannot be read, creation fails even when an icon name is
  // set. The name alone will do only when there is no data.
  if (!options.icon.png.empty() || !options.icon.rgba.empty()) {
    pixmaps = tray_pixmaps(options.icon);
    if (pixmaps.empty()) return {nullptr, "the tray icon image cannot be read"};
  } else if (options.icon_name.empty()) {
    return {nullptr, "the tray icon has no image"};
  }
  auto tray = std::make_unique<StatusNotifierTray>(std::move(options), std::move(handlers),
                                                   std::move(pixmaps));
  // Started only once the object is at its final heap address, since start() registers that
  // address with GLib.
  tray->start();
  return {std::move(tray), {}};
}

}  // namespace qm::platform::gtk
