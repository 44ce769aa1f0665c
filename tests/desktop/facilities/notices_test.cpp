#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/gtk/dbus/notifications.h"
#include "services/notices/notices.h"
#include "shell/commands/app_shell_commands.h"
#include "shell_session.h"

namespace qm::shell {
namespace {

using nlohmann::json;

// The notices the stand-in server (started by the session) was sent.
std::vector<json> records() {
  std::vector<json> out;
  std::ifstream in(std::getenv("QM_NOTICE_RECORD"));
  // Each line is one JSON object; a line that does not parse throws.
  for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
  return out;
}

void stand_in_click(guint32 id) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // A failed call only gives a null reply here; the test notices it when the click does not
  // arrive.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "com.quillmark.NotifyStandIn", "Click", g_variant_new("(u)", id), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
  g_object_unref(bus);
}

// A page's notice reaches the desktop; a click on it shows the main window and tells the page
// which notice it was.
TEST(ShellNotices, PageNoticeReachesTheDesktopAndItsClickThePage) {
  platform::gtk::DbusNotifications notices(
      platform::gtk::notification_identity(testing::program_identity()));
  testing::ShellOver shell{{.notifications = &notices}};
  AppShellCommands commands{shell.app};
  auto* main_view = shell.fake_window("main", testing::service_url());
  auto* main = shell.f.window_side.windows.fake_window("main");
  // Hidden first, so that a visible window at the end shows that the click brought it up.
  main->hide();
  const std::size_t before = records().size();

  // The 450 characters are cut to 400, which is 399 times b and the ellipsis. The tab in the title
  // is dropped without a space in its place.
  const std::string long_body(450, 'b');
  ASSERT_EQ(commands.notify_native(shell.main_caller(), 3735928559u, "New mail\tfrom Ann",
                                   long_body, "mail"),
            core::Answer::null());
  ASSERT_TRUE(testing::pump_until(shell.loop(), [&] { return records().size() > before; }));
  const json r = records().back();
  EXPECT_EQ(r["summary"], "New mailfrom Ann");
  EXPECT_EQ(r["body"].get<std::string>(), std::string(399, 'b') + "…");
  EXPECT_EQ(r["actions"], json::array({"default", "Open"}));
  EXPECT_EQ(shell.notices.pending_clicks(), 1u);

  // The click uses the id from the server's record, while the page gets back the number it passed
  // in itself.
  stand_in_click(r["id"].get<guint32>());
  ASSERT_TRUE(testing::pump_until(shell.loop(), [&] { return !main_view->evals.empty(); }));
  EXPECT_EQ(main_view->evals,
            std::vector<std::string>{"window.__QUILLMARK_NOTIFY__&&window.__QUILLMARK_NOTIFY__."
                                     "clicked(3735928559,\"/next/mail\");"});
  EXPECT_TRUE(main->is_visible());
  EXPECT_TRUE(
      testing::pump_until(shell.loop(), [&] { return shell.notices.pending_clicks() == 0; }));
}

}  // namespace
}  // namespace qm::shell
