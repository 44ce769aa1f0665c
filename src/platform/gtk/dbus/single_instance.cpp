/*
 * Lets one process own a bus name and hands later starts to that owner over D-Bus. claim()
 * connects, exports the Launch object and asks for the name; a winner keeps the connection, a
 * loser calls Launch on the owner and closes its own. In the owner, on_method parses the call,
 * on_caller_known compares the caller's uid and then runs the launch callback. An Impl is one
 * private connection with what is exported and owned on it, undone by close(). name_held() asks on
 * a second Impl, the only one under the mutex.
 */
#include "platform/gtk/dbus/single_instance.h"

#include <gio/gio.h>
#include <unistd.h>

#include <optional>

#include "platform/gtk/dbus/interface.h"
#include "platform/gtk/gobject_ref.h"

namespace qm::platform::gtk {
namespace {

// The object and interface are named after the instance name.
std::string object_path(const std::string& name) {
  return dbus_object_path(name) + "/Instance";
}
std::string interface_name(const std::string& name) {
  return name + ".Instance";
}
std::string introspection(const std::string& name) {
  return "<node><interface name='" + interface_name(name) +
         "'><method name='Launch'><arg type='ay' name='working_folder' direction='in'/>"
         "<arg type='aay' name='args' direction='in'/></method></interface></node>";
}
// A running copy may be busy starting its windows; it answers once its loop runs.
constexpr int kForwardTimeoutMs = 30000;
// Flag and reply codes of the bus's RequestName call. Without queueing, a refused connection does
// not become the owner later, when the name falls free.
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;

// The terminating NUL is sent too, so "ab" travels as three bytes and an empty string as one. The
// result is a floating variant; the builder or g_variant_new() it is passed to takes it over.
GVariant* bytestring(const std::string& s) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, s.c_str(), s.size() + 1, 1);
}

// A byte string of the method's arguments; the final NUL is the terminator, inner ones are refused.
std::optional<std::string> read_bytestring(GVariant* v) {
  gsize n = 0;
  const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(v, &n, 1));
  // GLib may give a null pointer for an empty array, so an empty literal stands in for it, with n
  // = 0.
  std::string s(bytes ? bytes : "", n);
  // Drops one NUL at most: "a\0" becomes "a", "a\0\0" keeps an inner NUL and is refused below, and
  // an array without a terminator is taken as it is.
  if (!s.empty() && s.back() == '\0') s.pop_back();
  if (s.find('\0') != std::string::npos) return std::nullopt;
  return s;
}

std::optional<LaunchRequest> read_request(GVariant* params) {
  // The children may be read only once the type is known to match. One argument with an inner NUL
  // refuses the whole request, so a start is not handed on with arguments left out.
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ayaay)"))) return std::nullopt;
  GVariantPtr folder(g_variant_get_child_value(params, 0));
  GVariantPtr args(g_variant_get_child_value(params, 1));
  LaunchRequest request;
  auto f = read_bytestring(folder.get());
  if (!f) return std::nullopt;
  request.working_folder = std::move(*f);
  const gsize n = g_variant_n_children(args.get());
  for (gsize i = 0; i < n; ++i) {
    GVariantPtr arg(g_variant_get_child_value(args.get(), i));
    auto a = read_bytestring(arg.get());
    if (!a) return std::nullopt;
    request.args.push_back(std::move(*a));
  }
  return request;
}

struct NodeInfoUnref {
  void operator()(GDBusNodeInfo* n) const { g_dbus_node_info_unref(n); }
};

}  // namespace

// Held by shared_ptr so that D-Bus callbacks can keep weak references: a call or reply that comes
// after the Impl is gone finds nothing to run.
struct DbusSingleInstance::Impl {
  GObjectRef<GDBusConnection> bus;
  // Zero means nothing is exported.
  guint registration = 0;
  std::function<void(LaunchRequest)> on_launch;
  std::string name;
  // Set by claim() and reclaim() once the name is won; close() gives the name back only then.
  bool owns_name = false;

  // Carries one Launch call across the wait for the caller's uid. It keeps the invocation alive
  // until it is answered, but not the Impl.
  struct Pending {
    std::weak_ptr<Impl> impl;
    GObjectRef<GDBusMethodInvocation> invocation;
    LaunchRequest request;
  };

  static void on_method(GDBusConnection* connection, const gchar* sender, const gchar*,
                        const gchar*, const gchar* method, GVariant* params,
                        GDBusMethodInvocation* invocation, gpointer data) {
    // The box belongs to the registration and serves later calls as well, so it is read here and
    // not unboxed.
    auto impl = static_cast<std::weak_ptr<Impl>*>(data)->lock();
    auto request = read_request(params);
    // This must come before the invocation is adopted below, because returning an error consumes
    // the reference that on_method was given.
    if (!impl || !g_str_equal(method, "Launch") || !request) {
      g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR,
                                                    G_DBUS_ERROR_INVALID_ARGS, "bad launch");
      return;
    }
    // Ask the bus who the caller is before acting on what it sent.
    g_dbus_connection_call(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixUser", g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_caller_known,
        box_for_glib(std::make_unique<Pending>(Pending{
            impl, GObjectRef<GDBusMethodInvocation>::adopt(invocation), std::move(*request)})));
  }

  static void on_caller_known(GObject* source, GAsyncResult* result, gpointer data) {
    auto pending = unbox_from_glib<Pending>(data);
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
    // This value stays when the lookup fails, so a caller whose uid is unknown is refused like
    // another user.
    guint32 uid = G_MAXUINT32;
    if (reply) g_variant_get(reply.get(), "(u)", &uid);
    GDBusMethodInvocation* invocation = pending->invocation.get();
    // return_* consumes a reference of the invocation; the holder keeps its own.
    g_object_ref(invocation);
    if (uid != static_cast<guint32>(getuid())) {
      g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR,
                                                    G_DBUS_ERROR_ACCESS_DENIED, "another user");
      return;
    }
    // Answered before the callback runs, so the sender, which blocks in forward(), does not wait
    // for the launch itself.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    auto impl = pending->impl.lock();
    if (impl && impl->on_launch) impl->on_launch(std::move(pending->request));
  }

  // `self` must be the shared pointer that holds this object. A weak copy is boxed for on_method,
  // so the registration does not keep the Impl alive.
  bool register_object(std::string& error, const std::shared_ptr<Impl>& self) {
    std::unique_ptr<GDBusNodeInfo, NodeInfoUnref> node(
        g_dbus_node_info_new_for_xml(introspection(name).c_str(), nullptr));
    static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
    ErrorSlot slot;
    // Method calls are dispatched to the thread-default context at registration: the UI's.
    g_main_context_push_thread_default(g_main_context_default());
    registration = g_dbus_connection_register_object(
        bus.get(), object_path(name).c_str(), node->interfaces[0], &vtable,
        box_for_glib(std::make_unique<std::weak_ptr<Impl>>(self)),
        release_boxed<std::weak_ptr<Impl>>, slot.out());
    // Must pair with the push above on the same thread, so nothing between the two may return
    // early.
    g_main_context_pop_thread_default(g_main_context_default());
    if (!registration) error = std::string("cannot export the instance object: ") + slot.message();
    return registration != 0;
  }

  // True when this connection now owns the name.
  std::optional<bool> request_name(std::string& error) {
    ErrorSlot slot;
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, slot.out()));
    // No reply is kept apart from false: it means the bus did not answer, while false means
    // another connection holds the name.
    if (!reply) {
      error = std::string("cannot ask for the instance name: ") + slot.message();
      return std::nullopt;
    }
    guint32 code = 0;
    g_variant_get(reply.get(), "(u)", &code);
    // The bus answers 3 for a name held elsewhere, which gives false; 4 means this connection had
    // the name already.
    return code == kPrimaryOwner || code == kAlreadyOwner;
  }

  // no_owner lets claim() try again for the name. failed ends the claim.
  enum class Forward { done, no_owner, failed };
  Forward forward(const LaunchRequest& self, std::string& error) {
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("aay"));
    for (const auto& a : self.args) g_variant_builder_add_value(&args, bytestring(a));
    ErrorSlot slot;
    // "@ay" takes a finished variant and "aay" takes the builder and ends it. Without auto-start,
    // a call to a name nobody owns fails at once, and the bus starts no service for it.
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus.get(), name.c_str(), object_path(name).c_str(), interface_name(name).c_str(), "Launch",
        g_variant_new("(@ayaay)", bytestring(self.working_folder), &args), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kForwardTimeoutMs, nullptr, slot.out()));
    if (reply) return Forward::done;
    error = std::string("the running copy did not take the start: ") + slot.message();
    // Both errors mean that no process held the name, so no copy received the start and a retry
    // cannot deliver it twice. A timeout is not among them, as the owner may still act on the
    // call.
    const bool gone = g_error_matches(slot.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                      g_error_matches(slot.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
    return gone ? Forward::no_owner : Forward::failed;
  }

  // The connection goes last because the two steps before it need it. A second call finds no bus
  // and does nothing.
  void close() {
    if (!bus) return;
    if (registration) g_dbus_connection_unregister_object(bus.get(), registration);
    registration = 0;
    if (owns_name) {
      // Waits for the bus, so the name is normally free when close() returns. A failure is
      // ignored, since the bus drops the names of a closed connection anyway.
      GVariantPtr reply(g_dbus_connection_call_sync(
          bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "ReleaseName", g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
          nullptr, nullptr));
    }
    owns_name = false;
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    bus.reset();
  }
};

DbusSingleInstance::DbusSingleInstance(std::string name, std::string bus_address)
    : name_(std::move(name)), bus_address_(std::move(bus_address)) {}

DbusSingleInstance::~DbusSingleInstance() {
  release();
  if (watch_) watch_->close();
}

std::shared_ptr<DbusSingleInstance::Impl> DbusSingleInstance::connect(
    std::function<void(LaunchRequest)> on_launch, std::string& error) const {
  ErrorSlot slot;
  std::string address = bus_address_;
  if (address.empty()) {
    GCharPtr session(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, slot.out()));
    if (!session) {
      error = std::string("no session bus: ") + slot.message();
      return nullptr;
    }
    address = session.get();
  }
  auto impl = std::make_shared<Impl>();
  impl->name = name_;
  impl->on_launch = std::move(on_launch);
  // Opening by address gives a private connection, where g_bus_get() would share one. The message
  // bus flag makes GDBus send the Hello call that a bus expects before anything else.
  impl->bus = GObjectRef<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, slot.out()));
  if (!impl->bus) {
    error = std::string("cannot reach the session bus: ") + slot.message();
    return nullptr;
  }
  // With exit-on-close set, GDBus would end the process when the bus goes away.
  g_dbus_connection_set_exit_on_close(impl->bus.get(), FALSE);
  return impl;
}

InstanceRole DbusSingleInstance::claim(const LaunchRequest& self,
                                       std::function<void(LaunchRequest)> on_launch) {
  // An earlier claim is given up first; otherwise this object would find its own name taken and
  // forward the start to itself.
  release();
  last_error_.clear();
  on_launch_ = on_launch;
  auto impl = connect(std::move(on_launch), last_error_);
  // Without a bus nobody can be asked, so the result is unguarded, not failed; the same holds
  // below when the name request gets no reply.
  if (!impl) return InstanceRole::unguarded;
  // Exported before the name is taken, so that no forwarded start finds the name without it.
  if (!impl->register_object(last_error_, impl)) return InstanceRole::failed;

  // The owner may exit between our request and our call; then the name is free to take.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // For example, round one finds the name taken but Launch meets no owner, and round two wins
    // the name and returns primary. Three rounds without an owner end in failed, with the last
    // forward() error kept.
    auto owner = impl->request_name(last_error_);
    if (!owner) return InstanceRole::unguarded;
    if (*owner) {
      impl->owns_name = true;
      impl_ = std::move(impl);
      return InstanceRole::primary;
    }
    switch (impl->forward(self, last_error_)) {
      case Impl::Forward::done:
        impl->close();
        return InstanceRole::forwarded;
      case Impl::Forward::failed:
        impl->close();
        return InstanceRole::failed;
      case Impl::Forward::no_owner:
        break;
    }
  }
  impl->close();
  return InstanceRole::failed;
}

// Keeps on_launch_, which reclaim() needs to export the object again. Does nothing when no name is
// held.
void DbusSingleInstance::release() {
  if (impl_) impl_->close();
  impl_.reset();
}

// Repeats claim()'s order, export first and then the name, but asks once and forwards nothing: a
// taken name gives false.
bool DbusSingleInstance::reclaim() {
  if (impl_) return true;
  if (!on_launch_) return false;  // never claimed, or no guard to take back
  auto impl = connect(on_launch_, last_error_);
  if (!impl || !impl->register_object(last_error_, impl)) {
    if (impl) impl->close();
    return false;
  }
  const auto owner = impl->request_name(last_error_);
  if (!owner || !*owner) {
    // When the bus gave no reply, request_name() has already set the reason.
    if (owner) last_error_ = "another process holds the instance name";
    impl->close();
    return false;
  }
  impl->owns_name = true;
  impl_ = std::move(impl);
  return true;
}

std::optional<bool> DbusSingleInstance::name_held() {
  // Held through the connect and the bus call, so a second caller may wait out the first one's
  // 5000 ms timeout.
  std::lock_guard lock(watch_mutex_);
  if (!watch_) {
    std::string ignored;
    // This connection exports nothing and asks for no name. Its error is dropped, so last_error_
    // stays with claim() and reclaim().
    watch_ = connect(nullptr, ignored);
    if (!watch_) return std::nullopt;
  }
  ErrorSlot slot;
  GVariantPtr reply(g_dbus_connection_call_sync(
      watch_->bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", name_.c_str()), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, slot.out()));
  if (!reply) {
    watch_->close();
    watch_.reset();  // the next call connects again
    return std::nullopt;
  }
  gboolean held = FALSE;
  g_variant_get(reply.get(), "(b)", &held);
  return held != FALSE;
}

}  // namespace qm::platform::gtk
