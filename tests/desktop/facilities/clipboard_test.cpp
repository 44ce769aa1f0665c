/*
 * Follows one number from the tray's request to the desktop clipboard. The request evaluates a
 * script in the main view, the test answers in the page's place through the shell command, and the
 * trimmed text must then be on the real clipboard and in a notice.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/gtk/desktop/clipboard.h"
#include "shell/commands/app_shell_commands.h"
#include "shell/tray/zorv_number.h"
#include "shell_session.h"

namespace qm::shell {
namespace {

// The tray's request, the page's report and the real clipboard, as another program pastes it.
TEST(ShellClipboard, ReportedNumberIsOnTheDesktopClipboard) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  platform::gtk::GtkClipboardFacility clipboard;
  testing::ShellOver shell{{.clipboard = &clipboard}};
  AppShellCommands commands{shell.app};
  auto* main_view = shell.fake_window("main", testing::service_url());

  request_zorv_number(shell.app);
  EXPECT_EQ(main_view->evals, std::vector<std::string>{kZorvAskScript});
  ASSERT_EQ(commands.report_zorv_number(shell.main_caller(), " 12-345-6789 "),
            core::Answer::null());

  // A second connection acts as a separate X client, so the text has to travel through the
  // selection. The wait turns the main loop, which lets the owner in this same process answer.
  GdkDisplay* other = gdk_display_open(g_getenv("DISPLAY"));
  ASSERT_NE(other, nullptr);
  gchar* pasted =
      gtk_clipboard_wait_for_text(gtk_clipboard_get_for_display(other, GDK_SELECTION_CLIPBOARD));
  ASSERT_NE(pasted, nullptr);
  EXPECT_EQ(std::string(pasted), "12-345-6789");
  g_free(pasted);

  shell.loop().run_pending();
  const auto shown = shell.f.notifications.notices();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "ZorvNumber copied");
  EXPECT_EQ(shown[0].body, "12-345-6789 is on the clipboard.");
  shell.f.notifications.close(shown[0].id, platform::NoticeEnd::expired);
}

}  // namespace
}  // namespace qm::shell
