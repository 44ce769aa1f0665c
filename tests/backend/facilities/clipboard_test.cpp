/*
 * Drives the clipboard facility against the real X clipboard, with a second display connection in
 * this process acting as the other program. Text is passed in both directions, and the
 * callback-based read is turned into a plain return value by running the loop until the callback
 * fires. The first test needs a clipboard nobody has filled yet, so it stays ahead of those that
 * set text.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/gtk/desktop/clipboard.h"
#include "session.h"

namespace qm::platform::gtk {
namespace {

using testing::run_until;

class ClipboardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }

  // A second connection to the X server: a program of its own as far as the clipboard goes.
  static GtkClipboard* other_client() {
    static GdkDisplay* other = gdk_display_open(g_getenv("DISPLAY"));
    return gtk_clipboard_get_for_display(other, GDK_SELECTION_CLIPBOARD);
  }

  std::optional<std::string> read() {
    bool done = false;
    std::optional<std::string> text;
    clipboard.read_text([&](std::optional<std::string> t) {
      text = std::move(t);
      done = true;
    });
    EXPECT_TRUE(run_until([&] { return done; }));
    return text;
  }

  GtkClipboardFacility clipboard;
};

TEST_F(ClipboardTest, EmptyClipboardHasNoText) {
  EXPECT_EQ(read(), std::nullopt);
}

TEST_F(ClipboardTest, TextSetHereIsPastedElsewhere) {
  const std::string text = "ZN-4711 ü\nsecond line";
  clipboard.set_text(text);
  // This call runs the main loop while it waits, which lets the same process answer as the
  // clipboard's owner.
  gchar* pasted = gtk_clipboard_wait_for_text(other_client());
  ASSERT_NE(pasted, nullptr);
  EXPECT_EQ(std::string(pasted), text);
  g_free(pasted);
  EXPECT_EQ(read(), text);
}

TEST_F(ClipboardTest, TextCopiedElsewhereIsReadHere) {
  gtk_clipboard_set_text(other_client(), "from another program", -1);
  EXPECT_EQ(read(), "from another program");
}

}  // namespace
}  // namespace qm::platform::gtk
