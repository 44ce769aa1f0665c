/*
 * Drives DbusNotifications over the session bus against a separate server process and checks both
 * ends: what the server recorded and which callbacks came back. A test starts the server, shows a
 * notice, takes the notice's id from the server's JSON record, steers the server by that id and
 * compares the events gathered in Outcomes. The callbacks come through the main context, so tests
 * wait with run_until or settle, which iterate it, and not by sleeping. The server must own its
 * bus name before a notice is shown, hence the ready check in each test.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "platform/gtk/dbus/notifications.h"
#include "session.h"

namespace qm::platform::gtk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::run_until;

// The stand-in notification server, started and stopped by the test.
class StandIn {
 public:
  // Blocks until the child has printed its first line, so a test that sees ready() can send at
  // once. Extra flags follow the record path on the command line.
  explicit StandIn(std::vector<std::string> extra = {}) {
    std::vector<const char*> argv = {QM_NOTIFY_STAND_IN, "--record", record_.c_str()};
    for (const auto& a : extra) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    // All instances use the same record path, so lines left by an earlier test would count in
    // wait_for_record().
    fs::remove(record_);
    process_ = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, nullptr);
    // It prints "ready" once it owns the name.
    GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_));
    // A child that exits without printing ends the stream: line is then null and ready_ stays
    // false.
    gchar* line = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr);
    ready_ = line && std::string(line) == "ready";
    g_free(line);
    g_object_unref(out);
  }
  ~StandIn() { stop(); }

  bool ready() const { return ready_; }
  // Waits after the kill, so the process is gone on return. Clearing process_ makes a second call,
  // such as the destructor's after an explicit stop, do nothing.
  void stop() {
    if (!process_) return;
    g_subprocess_force_exit(process_);
    g_subprocess_wait(process_, nullptr, nullptr);
    g_clear_object(&process_);
  }

  // Reads the whole file again on each call, one JSON object a line in the order written. A file
  // that does not exist yet reads as empty text and gives no records.
  std::vector<json> records() const {
    std::vector<json> out;
    std::istringstream lines(testing::read_file(record_));
    for (std::string line; std::getline(lines, line);) out.push_back(json::parse(line));
    return out;
  }
  // Counts from 1 over the server's whole life: the second notice a test sends is n = 2 even if
  // the first is long closed. On time-out the answer is a null json.
  json wait_for_record(std::size_t n) const {
    run_until([&] { return records().size() >= n; });
    auto all = records();
    return all.size() >= n ? all[n - 1] : json();
  }

  // Takes over a floating params, as the GDBus call consumes it. The call blocks without iterating
  // the default main context, so signals it provokes reach the callbacks only in a later run_until
  // or settle.
  void control(const char* method, GVariant* params) const {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "com.quillmark.NotifyStandIn", method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    g_object_unref(bus);
  }
  std::vector<guint32> shown() const {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "com.quillmark.NotifyStandIn", "Shown", nullptr, G_VARIANT_TYPE("(au)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    std::vector<guint32> ids;
    if (reply) {
      GVariantIter* iter = nullptr;
      // The "au" format allocates the iterator, which is why it is freed separately from the
      // reply.
      g_variant_get(reply, "(au)", &iter);
      guint32 id = 0;
      while (g_variant_iter_next(iter, "u", &id)) ids.push_back(id);
      g_variant_iter_free(iter);
      g_variant_unref(reply);
    }
    g_object_unref(bus);
    return ids;
  }

 private:
  std::string record_ = (testing::session_root() / "notices.jsonl").string();
  GSubprocess* process_ = nullptr;
  bool ready_ = false;
};

// What one notice reported.
struct Outcomes {
  std::vector<std::string> events;
  // Both handlers capture this, so the object must stay where it is for as long as a notice can
  // still report.
  std::function<void()> click() {
    return [this] { events.push_back("click"); };
  }
  std::function<void(NoticeEnd)> closed() {
    return [this](NoticeEnd end) {
      // Indexed by the numeric value of NoticeEnd, so the order here must match the enum: value 0
      // reads "closed:clicked".
      static const char* names[] = {"clicked", "expired",   "dismissed",
                                    "closed",  "undefined", "refused"};
      events.push_back(std::string("closed:") + names[static_cast<int>(end)]);
    };
  }
  // Looks at the last event alone: false after "click", true after "click", "closed:clicked".
  bool ended() const { return !events.empty() && events.back().rfind("closed:", 0) == 0; }
};

TEST(Notifications, NoticeCarriesIdentityAndAClickEndsIt) {
  StandIn server;
  ASSERT_TRUE(server.ready());
  DbusNotifications notices(notification_identity(testing::program_identity()));
  Outcomes o;
  notices.show("Title ü", "Body <b>bold</b> & more", o.click(), o.closed());
  json r = server.wait_for_record(1);
  ASSERT_FALSE(r.is_null());
  EXPECT_EQ(r["app_name"], "Quillmark");
  EXPECT_EQ(r["app_icon"], "com.quillmark.desktop");
  EXPECT_EQ(r["summary"], "Title ü");
  // The server reads markup; the texts are plain.
  EXPECT_EQ(r["body"], "Body &lt;b&gt;bold&lt;/b&gt; &amp; more");
  // Actions are a flat list of key and label pairs; "default" is the key a server invokes when the
  // notice itself is clicked.
  EXPECT_EQ(r["actions"], json::array({"default", "Open"}));
  EXPECT_EQ(r["hints"]["desktop-entry"], "com.quillmark.desktop");
  // In the notification protocol -1 leaves the display time to the server.
  EXPECT_EQ(r["expire_timeout"], -1);
  const guint32 id = r["id"];

  server.control("Click", g_variant_new("(u)", id));
  EXPECT_TRUE(run_until([&] { return o.ended(); }));
  testing::settle();  // the server's own NotificationClosed follows; it changes nothing
  // Comparing the whole list also proves that the end is reported once and after the click.
  EXPECT_EQ(o.events, (std::vector<std::string>{"click", "closed:clicked"}));
}

// Signals about a notice count only from the server that showed it.
TEST(Notifications, ForgedSignalsFromOtherPeersAreIgnored) {
  StandIn server;
  ASSERT_TRUE(server.ready());
  DbusNotifications notices(notification_identity(testing::program_identity()));
  Outcomes o;
  notices.show("T", "B", o.click(), o.closed());
  const guint32 id = server.wait_for_record(1)["id"];
  testing::settle(100);  // the reply with the id has arrived

  GDBusConnection* other = testing::other_bus_connection();
  ASSERT_NE(other, nullptr);
  const char* path = "/org/freedesktop/Notifications";
  const char* iface = "org.freedesktop.Notifications";
  // Path, interface, member and id all match the real notice; only the sender differs. Without a
  // destination the signal is broadcast.
  g_dbus_connection_emit_signal(other, nullptr, path, iface, "ActionInvoked",
                                g_variant_new("(us)", id, "default"), nullptr);
  g_dbus_connection_emit_signal(other, nullptr, path, iface, "NotificationClosed",
                                g_variant_new("(uu)", id, 2u), nullptr);
  // Pushes the signals out before the wait, so that the empty list below is not just a matter of
  // timing.
  g_dbus_connection_flush_sync(other, nullptr, nullptr);
  testing::settle();
  EXPECT_TRUE(o.events.empty());

  // The same notice must still be live: a real click gets through after the forged ones.
  server.control("Click", g_variant_new("(u)", id));
  EXPECT_TRUE(run_until([&] { return o.ended(); }));
  EXPECT_EQ(o.events, (std::vector<std::string>{"click", "closed:clicked"}));
  g_object_unref(other);
}

TEST(Notifications, EveryOtherEndIsReportedWithoutAClick) {
  StandIn server;
  ASSERT_TRUE(server.ready());
  DbusNotifications notices(notification_identity(testing::program_identity()));
  // Reasons 1 to 3 are the protocol's expired, dismissed and closed by a call; 9 is outside its
  // range and must come out as undefined.
  struct Case {
    guint32 reason;
    const char* end;
  } cases[] = {{1, "closed:expired"},
               {2, "closed:dismissed"},
               {3, "closed:closed"},
               {9, "closed:undefined"}};
  std::size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.end);
    Outcomes o;
    notices.show("T", "B", o.click(), o.closed());
    // One server serves all cases and its file keeps growing, so case k reads record k.
    const guint32 id = server.wait_for_record(++n)["id"];
    // An action key other than "default" must not count as a click; the expected list holds
    // nothing but the end.
    server.control("Invoke", g_variant_new("(us)", id, "another-action"));
    server.control("Close", g_variant_new("(uu)", id, c.reason));
    EXPECT_TRUE(run_until([&] { return o.ended(); }));
    EXPECT_EQ(o.events, std::vector<std::string>{c.end});
  }
}

TEST(Notifications, WithoutClickHandlerNoActionIsOffered) {
  StandIn server;
  ASSERT_TRUE(server.ready());
  DbusNotifications notices(notification_identity(testing::program_identity()));
  Outcomes o;
  notices.show("T", "B", nullptr, o.closed());
  json r = server.wait_for_record(1);
  EXPECT_EQ(r["actions"], json::array());
  // The click still ends the notice, but it is reported as dismissed, since no click was on offer.
  server.control("Click", g_variant_new("(u)", r["id"].get<guint32>()));
  EXPECT_TRUE(run_until([&] { return o.ended(); }));
  EXPECT_EQ(o.events, std::vector<std::string>{"closed:dismissed"});
}

TEST(Notifications, RefusedNoticeEndsAtOnce) {
  StandIn server({"--refuse"});
  ASSERT_TRUE(server.ready());
  DbusNotifications notices(notification_identity(testing::program_identity()));
  Outcomes o;
  notices.show("T", "B", o.click(), o.closed());
  EXPECT_TRUE(run_until([&] { return o.ended(); }));
  EXPECT_EQ(o.events, std::vector<std::string>{"closed:refused"});
  EXPECT_TRUE(server.records().empty());
}

TEST(Notifications, WithdrawnNoticesLeaveTheScreenSilently) {
  StandIn server;
  ASSERT_TRUE(server.ready());
  DbusNotifications notices(notification_identity(testing::program_identity()));
  Outcomes early, late;
  // Both calls run with no turn of the main context between them, so the notice is taken back
  // before it goes out.
  notices.withdraw(notices.show("early", "B", early.click(), early.closed()));
  const NoticeId id = notices.show("late", "B", late.click(), late.closed());
  EXPECT_EQ(server.wait_for_record(1)["summary"], "late");  // the early one was never sent
  testing::settle(100);
  // Still one record after a pause: the early notice was dropped, not merely late.
  EXPECT_EQ(server.records().size(), 1u);
  notices.withdraw(id);
  EXPECT_TRUE(run_until([&] { return server.shown().empty(); }));

  // Withdrawn while its Notify call is under way: closed as soon as the server names its id.
  Outcomes racing;
  // The same pair of calls as for "early", yet this notice does reach the server, as record 2, and
  // has to be closed there.
  notices.withdraw(notices.show("racing", "B", racing.click(), racing.closed()));
  EXPECT_EQ(server.wait_for_record(2)["summary"], "racing");
  EXPECT_TRUE(run_until([&] { return server.shown().empty(); }));
  // Gives stray callbacks time to arrive: a withdrawn notice must report nothing, not even its
  // end.
  testing::settle();
  EXPECT_TRUE(early.events.empty());
  EXPECT_TRUE(late.events.empty());
  EXPECT_TRUE(racing.events.empty());
}

TEST(Notifications, ServerLeavingEndsItsNotices) {
  auto server = std::make_unique<StandIn>();
  ASSERT_TRUE(server->ready());
  DbusNotifications notices(notification_identity(testing::program_identity()));
  Outcomes o;
  notices.show("T", "B", o.click(), o.closed());
  server->wait_for_record(1);
  testing::settle(100);
  // Killing the process drops its bus name without any NotificationClosed signal, so the end has
  // to come from the loss of the owner.
  server->stop();
  EXPECT_TRUE(run_until([&] { return o.ended(); }));
  EXPECT_EQ(o.events, std::vector<std::string>{"closed:undefined"});

  Outcomes nobody;  // no server, and none can be started on this bus
  notices.show("T", "B", nobody.click(), nobody.closed());
  EXPECT_TRUE(run_until([&] { return nobody.ended(); }));
  EXPECT_EQ(nobody.events, std::vector<std::string>{"closed:refused"});
}

TEST(Notifications, PlainServerGetsTheTextAsIs) {
  StandIn server({"--no-markup"});
  ASSERT_TRUE(server.ready());
  // The empty third field must leave the desktop-entry hint out altogether. Both handlers are
  // null, which show() has to accept.
  DbusNotifications notices({"Other", "other-icon", ""});
  notices.show("T", "a <b> & c", nullptr, nullptr);
  json r = server.wait_for_record(1);
  // The first test's server gets &lt; for the same kind of text; here escapes would be shown to
  // the user literally.
  EXPECT_EQ(r["body"], "a <b> & c");
  EXPECT_EQ(r["app_name"], "Other");
  EXPECT_FALSE(r["hints"].contains("desktop-entry"));
}

// Any thread may show a notice; its callbacks come on the UI thread.
TEST(Notifications, ShownFromWorkerCallbacksOnMainContext) {
  StandIn server;
  ASSERT_TRUE(server.ready());
  DbusNotifications notices(notification_identity(testing::program_identity()));
  const auto ui = std::this_thread::get_id();
  std::vector<bool> on_ui;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) {
      notices.show("T" + std::to_string(i), "B", nullptr,
                   [&](NoticeEnd) { on_ui.push_back(std::this_thread::get_id() == ui); });
    }
  });
  // The UI thread is blocked here and iterates nothing, so show() must return without needing its
  // main context.
  worker.join();
  server.wait_for_record(3);
  for (const auto& r : server.records()) {
    server.control("Close", g_variant_new("(uu)", r["id"].get<guint32>(), 1u));
  }
  EXPECT_TRUE(run_until([&] { return on_ui.size() == 3; }));
  EXPECT_EQ(on_ui, std::vector<bool>(3, true));
  std::vector<std::string> titles;
  for (const auto& r : server.records()) titles.push_back(r["summary"]);
  // Notices from one thread keep their order on the way to the server.
  EXPECT_EQ(titles, (std::vector<std::string>{"T0", "T1", "T2"}));
}

}  // namespace
}  // namespace qm::platform::gtk
