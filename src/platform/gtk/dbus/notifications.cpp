/*
 * Shows desktop notices through the session bus notification service and reports how each one
 * ended. Public calls only post work to the default main context, where the shared State does the
 * rest. A notice may wait for the server's capabilities, then counts as sending until Notify is
 * answered, and then as shown until a click, a close signal, a withdrawal or the loss of the
 * server removes it. Pending calls hold State strongly, while posted work and signal subscriptions
 * hold it weakly.
 */
#include "platform/gtk/dbus/notifications.h"

#include <gio/gio.h>

#include <deque>
#include <map>
#include <vector>

#include "platform/gtk/gobject_ref.h"

namespace qm::platform::gtk {
namespace {

constexpr const char* kNotifyName = "org.freedesktop.Notifications";
constexpr const char* kNotifyPath = "/org/freedesktop/Notifications";
constexpr const char* kNotifyInterface = "org.freedesktop.Notifications";
constexpr int kCallTimeoutMs = 25000;

// Moves from one stage's container to the next, so its callbacks have a single owner at a time.
// Either callback may be empty.
struct Notice {
  NoticeId id = 0;
  std::string title;
  std::string body;
  std::function<void()> on_click;
  std::function<void(NoticeEnd)> on_closed;
};

// Runs `fn` later on the default main context, whichever thread asks.
void post_to_main(std::function<void()> fn) {
  GSource* source = g_idle_source_new();
  // Idle sources normally run at a lower priority; this puts the work level with ordinary events.
  // Sources of equal priority run in the order attached, so a show posted before its withdraw is
  // handled first.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Runs once; removing the source also releases the boxed function.
        return G_SOURCE_REMOVE;
      },
      box_for_glib(std::make_unique<std::function<void()>>(std::move(fn))),
      release_boxed<std::function<void()>>);
  g_source_attach(source, g_main_context_default());
  // The context holds its own reference after the attach, so only the local one is dropped.
  g_source_unref(source);
}

// Turns "Q&A" into "Q&amp;A", so a server that reads markup displays the text as it was typed.
std::string escape_markup(const std::string& text) {
  GCharPtr escaped(g_markup_escape_text(text.data(), static_cast<gssize>(text.size())));
  return escaped.get();
}

// The codes are those the NotificationClosed signal carries; any value not listed becomes
// undefined.
NoticeEnd end_from_reason(guint32 reason) {
  switch (reason) {
    case 1:
      return NoticeEnd::expired;
    case 2:
      return NoticeEnd::dismissed;
    case 3:
      return NoticeEnd::closed;
    default:
      return NoticeEnd::undefined;
  }
}

}  // namespace

// Everything below runs on the default main context.
struct DbusNotifications::State : std::enable_shared_from_this<DbusNotifications::State> {
  NotificationIdentity identity;
  GObjectRef<GDBusConnection> bus;
  guint action_signal = 0;
  guint closed_signal = 0;
  guint name_watch = 0;
  // Cleared by the destructor. Calls in flight can keep State around longer, and they check this
  // before showing anything or reporting a refusal.
  bool alive = true;

  // Unknown also covers a failed request. Asking means a request is under way, so further notices
  // join the queue without sending another.
  enum class Caps { unknown, asking, known } caps = Caps::unknown;
  bool body_markup = false;
  // Notices held until the capabilities request ends, since the body's escaping depends on its
  // answer.
  std::deque<Notice> waiting_for_caps;

  struct Shown {
    Notice notice;
    // Server ids mean something only together with the server that gave them, so signals are
    // matched against both.
    std::string sender;  // unique bus name of the server that took it
    guint32 server_id = 0;
  };
  std::map<NoticeId, Notice> sending;  // Notify sent, no reply yet
  // Ids withdrawn before the server id is known; notify_answered() clears the mark and closes the
  // notice.
  std::map<NoticeId, bool> withdrawn_while_sending;
  std::map<guint32, Shown> shown;  // by server id

  // First step for a notice on the main context. Without a bus it ends at once as refused;
  // otherwise it is sent or queued, depending on what is known of the server.
  void start(Notice notice) {
    if (!bus) return end(std::move(notice), NoticeEnd::refused);
    if (caps == Caps::known) return send(std::move(notice));
    waiting_for_caps.push_back(std::move(notice));
    if (caps == Caps::asking) return;
    caps = Caps::asking;
    // The strong reference in the call's data keeps State alive until the reply, even if the
    // DbusNotifications object is gone by then.
    auto self = shared_from_this();
    g_dbus_connection_call(
        bus.get(), kNotifyName, kNotifyPath, kNotifyInterface, "GetCapabilities", nullptr,
        G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto state = unbox_from_glib<std::shared_ptr<State>>(data);
          GVariantPtr reply(
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
          (*state)->capabilities_known(reply.get());
        },
        box_for_glib(std::make_unique<std::shared_ptr<State>>(self)));
  }

  // Runs on success and on failure alike, and sends the queue in both cases. With no answer,
  // body_markup keeps its value, which is false unless an earlier reply set it.
  void capabilities_known(GVariant* reply) {
    // Without an answer, the server is asked again with the next notice.
    caps = reply ? Caps::known : Caps::unknown;
    if (reply) {
      GVariantPtr list(g_variant_get_child_value(reply, 0));
      gsize n = 0;
      const gchar** names = g_variant_get_strv(list.get(), &n);
      for (gsize i = 0; i < n; ++i) {
        if (g_str_equal(names[i], "body-markup")) body_markup = true;
      }
      // Only the array was allocated; the strings in it belong to the variant.
      g_free(names);
    }
    // The queue is emptied before sending, so notices added from here on are not mixed into the
    // loop.
    auto queued = std::move(waiting_for_caps);
    waiting_for_caps.clear();
    for (auto& notice : queued) send(std::move(notice));
  }

  // Sends one notice and files it under sending. Once the owner is destroyed, the notice is
  // dropped without running on_closed.
  void send(Notice notice) {
    if (!alive) return;
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // The action is offered only when there is a click handler; action_invoked() listens for this
    // same "default" key.
    if (notice.on_click) {
      g_variant_builder_add(&actions, "s", "default");
      g_variant_builder_add(&actions, "s", "Open");
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (!identity.desktop_entry.empty()) {
      g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                            g_variant_new_string(identity.desktop_entry.c_str()));
    }
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
    // Texts are plain; where the server reads markup, it must not find any in them.
    const std::string body = body_markup ? escape_markup(notice.body) : notice.body;
    // Built as a message rather than a plain call because the reply's sender is needed later, and
    // only the full reply message carries it.
    GDBusMessage* message =
        g_dbus_message_new_method_call(kNotifyName, kNotifyPath, kNotifyInterface, "Notify");
    auto owned = GObjectRef<GDBusMessage>::adopt(message);
    g_dbus_message_set_body(message, g_variant_new("(susssasa{sv}i)", identity.app_name.c_str(), 0u,
                                                   identity.icon.c_str(), notice.title.c_str(),
                                                   body.c_str(), &actions, &hints, -1));
    // Copied first, because the notice is moved away on the next line while the reply still needs
    // its id.
    const NoticeId id = notice.id;
    sending.emplace(id, std::move(notice));
    struct Reply {
      std::shared_ptr<State> state;
      NoticeId id;
    };
    g_dbus_connection_send_message_with_reply(
        bus.get(), message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto reply = unbox_from_glib<Reply>(data);
          auto answer =
              GObjectRef<GDBusMessage>::adopt(g_dbus_connection_send_message_with_reply_finish(
                  G_DBUS_CONNECTION(source), result, nullptr));
          reply->state->notify_answered(reply->id, answer.get());
        },
        box_for_glib(std::make_unique<Reply>(Reply{shared_from_this(), id})));
  }

  // Moves a notice from sending to shown, or finishes it. An error reply, a missing reply or one
  // of the wrong type all count as refused.
  void notify_answered(NoticeId id, GDBusMessage* answer) {
    auto it = sending.find(id);
    if (it == sending.end()) return;
    Notice notice = std::move(it->second);
    sending.erase(it);
    // The erase comes first so that the mark is cleared even when alive is already false.
    const bool withdrawn = withdrawn_while_sending.erase(id) > 0 || !alive;
    GVariant* body = answer ? g_dbus_message_get_body(answer) : nullptr;
    const bool ok = answer &&
                    g_dbus_message_get_message_type(answer) == G_DBUS_MESSAGE_TYPE_METHOD_RETURN &&
                    body && g_variant_is_of_type(body, G_VARIANT_TYPE("(u)"));
    if (!ok) {
      // A withdrawn notice ends silently, without on_closed.
      if (!withdrawn) end(std::move(notice), NoticeEnd::refused);
      return;
    }
    guint32 server_id = 0;
    g_variant_get(body, "(u)", &server_id);
    // The server did show it, and only now is its id known, so the earlier withdrawal is carried
    // out here.
    if (withdrawn) return close_on_server(server_id);
    const char* sender = g_dbus_message_get_sender(answer);
    shown[server_id] = Shown{std::move(notice), sender ? sender : "", server_id};
  }

  // Sent without a callback: no reply is awaited, and a failure changes nothing here.
  void close_on_server(guint32 server_id) {
    if (!bus) return;
    g_dbus_connection_call(bus.get(), kNotifyName, kNotifyPath, kNotifyInterface,
                           "CloseNotification", g_variant_new("(u)", server_id), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, nullptr);
  }

  // Looks through the three stages in order. A queued notice is just dropped, one being sent is
  // marked, and a shown one is closed. None of these runs on_closed, and an unknown or finished id
  // does nothing.
  void withdraw(NoticeId id) {
    for (auto it = waiting_for_caps.begin(); it != waiting_for_caps.end(); ++it) {
      if (it->id == id) {
        waiting_for_caps.erase(it);
        return;
      }
    }
    if (sending.count(id)) {
      withdrawn_while_sending[id] = true;
      return;
    }
    for (auto it = shown.begin(); it != shown.end(); ++it) {
      if (it->second.notice.id == id) {
        close_on_server(it->first);
        // Forgotten at once, so the server's own closed signal finds no entry and reports nothing.
        shown.erase(it);
        return;
      }
    }
  }

  // A signal about a notice; only the server that showed it may speak for it.
  Shown* find(const char* sender, guint32 server_id) {
    auto it = shown.find(server_id);
    if (it == shown.end() || !sender || it->second.sender != sender) return nullptr;
    return &it->second;
  }

  // Ignores other actions and notices without a click handler. on_click runs before on_closed,
  // which then receives clicked.
  void action_invoked(const char* sender, guint32 server_id, const char* action) {
    Shown* s = find(sender, server_id);
    if (!s || !g_str_equal(action, "default") || !s->notice.on_click) return;
    // Taken out of the map before the callback runs. The pointer s is invalid after the erase, and
    // a closed signal for this id can no longer end the notice a second time.
    Notice notice = std::move(s->notice);
    shown.erase(server_id);
    auto click = std::move(notice.on_click);
    click();
    // Done for us; some servers keep a clicked notice on screen.
    close_on_server(server_id);
    end(std::move(notice), NoticeEnd::clicked);
  }

  // Handles closes reported by the server, such as expiry or dismissal. Signals about other
  // programs' notices arrive too, and find() filters them out.
  void notification_closed(const char* sender, guint32 server_id, guint32 reason) {
    Shown* s = find(sender, server_id);
    if (!s) return;
    Notice notice = std::move(s->notice);
    shown.erase(server_id);
    end(std::move(notice), end_from_reason(reason));
  }

  // The server left the bus: its notices are gone.
  void server_vanished() {
    // Emptied before the callbacks run, so the loop goes over a private copy that nothing they do
    // to the map can disturb.
    auto gone = std::move(shown);
    shown.clear();
    for (auto& [server_id, s] : gone) end(std::move(s.notice), NoticeEnd::undefined);
  }

  static void end(Notice notice, NoticeEnd why) {
    if (notice.on_closed) notice.on_closed(why);
  }
};

NotificationIdentity notification_identity(const DesktopIdentity& identity) {
  return {identity.name, identity.id, identity.id};
}

// Connects and subscribes while blocking on the bus lookup. Subscribing happens here rather than
// with the first notice, so no click or close can come before the listener.
DbusNotifications::DbusNotifications(NotificationIdentity identity)
    : state_(std::make_shared<State>()) {
  state_->identity = std::move(identity);
  state_->bus =
      GObjectRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  // The object stays usable without a bus: each notice shown then ends as refused.
  if (!state_->bus) return;
  // Signal handlers are called on the context that is the thread default while subscribing.
  g_main_context_push_thread_default(g_main_context_default());
  state_->action_signal = g_dbus_connection_signal_subscribe(
      state_->bus.get(), nullptr, kNotifyInterface, "ActionInvoked", kNotifyPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
         GVariant* params, gpointer data) {
        // A weak pointer is used because State owns the bus connection; a strong one held by the
        // subscription would keep both alive.
        auto state = static_cast<std::weak_ptr<State>*>(data)->lock();
        if (!state || !g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) return;
        guint32 id = 0;
        const gchar* action = nullptr;
        // The action text is borrowed from params and is valid only during this callback.
        g_variant_get(params, "(u&s)", &id, &action);
        state->action_invoked(sender, id, action);
      },
      box_for_glib(std::make_unique<std::weak_ptr<State>>(state_)),
      release_boxed<std::weak_ptr<State>>);
  state_->closed_signal = g_dbus_connection_signal_subscribe(
      state_->bus.get(), nullptr, kNotifyInterface, "NotificationClosed", kNotifyPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
         GVariant* params, gpointer data) {
        auto state = static_cast<std::weak_ptr<State>*>(data)->lock();
        if (!state || !g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) return;
        guint32 id = 0, reason = 0;
        g_variant_get(params, "(uu)", &id, &reason);
        state->notification_closed(sender, id, reason);
      },
      box_for_glib(std::make_unique<std::weak_ptr<State>>(state_)),
      release_boxed<std::weak_ptr<State>>);
  // The vanished callback also runs when nobody owns the name at the start; no notice is shown
  // yet, so that does nothing.
  state_->name_watch = g_bus_watch_name_on_connection(
      state_->bus.get(), kNotifyName, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
      [](GDBusConnection*, const gchar*, gpointer data) {
        if (auto state = static_cast<std::weak_ptr<State>*>(data)->lock()) state->server_vanished();
      },
      box_for_glib(std::make_unique<std::weak_ptr<State>>(state_)),
      release_boxed<std::weak_ptr<State>>);
  g_main_context_pop_thread_default(g_main_context_default());
}

// Marks State as finished before unsubscribing, so replies still to come close their notices
// instead of listing them as shown. With no bus, nothing was subscribed.
DbusNotifications::~DbusNotifications() {
  state_->alive = false;
  if (!state_->bus) return;
  g_dbus_connection_signal_unsubscribe(state_->bus.get(), state_->action_signal);
  g_dbus_connection_signal_unsubscribe(state_->bus.get(), state_->closed_signal);
  g_bus_unwatch_name(state_->name_watch);
}

// Returns the id before anything is sent, so the caller can withdraw the notice straight away.
// Success or refusal is known only later, through on_closed on the main context.
NoticeId DbusNotifications::show(const std::string& title, const std::string& body,
                                 std::function<void()> on_click,
                                 std::function<void(NoticeEnd)> on_closed) {
  const NoticeId id = next_id_++;
  std::weak_ptr<State> weak = state_;
  post_to_main([weak, notice = Notice{id, title, body, std::move(on_click),
                                      std::move(on_closed)}]() mutable {
    if (auto state = weak.lock(); state && state->alive) state->start(std::move(notice));
  });
  return id;
}

void DbusNotifications::withdraw(NoticeId id) {
  std::weak_ptr<State> weak = state_;
  // Posted like show(), so both touch State on the same context and the containers need no lock.
  post_to_main([weak, id] {
    if (auto state = weak.lock()) state->withdraw(id);
  });
}

}  // namespace qm::platform::gtk
