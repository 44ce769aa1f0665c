/*
 * Checks the badge on both of its routes: as a dot painted into a real GTK window's icon, and as a
 * launcher-entry signal on the session bus. The icon tests use single-colour icons, change the
 * badge through the shell's commands and read single pixels back from the icon GTK holds. The bus
 * test subscribes before it sends and then turns the loops until the signals arrive. A display and
 * a session bus are needed.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/gtk/dbus/launcher_badge.h"
#include "platform/gtk/platform.h"
#include "shell/commands/app_shell_commands.h"
#include "shell/tray/badge.h"
#include "shell_session.h"

namespace qm::shell {
namespace {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

// Returns the first three samples and ignores alpha. It expects 8-bit channels and a point inside
// the image. Rows are stepped by the rowstride because they may be padded.
Rgb pixel(GdkPixbuf* p, int x, int y) {
  const guchar* px =
      gdk_pixbuf_get_pixels(p) + y * gdk_pixbuf_get_rowstride(p) + x * gdk_pixbuf_get_n_channels(p);
  return {px[0], px[1], px[2]};
}

// Builds an opaque square with four bytes a pixel, so a size of 32 gives 4096 bytes.
platform::WindowIcon solid(int size, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  platform::WindowIcon icon;
  icon.width = icon.height = size;
  for (int i = 0; i < size * size; ++i) icon.rgba.insert(icon.rgba.end(), {r, g, b, 255});
  return icon;
}

// The badge goes over the real window's icon, bottom right, and goes again at zero.
TEST(ShellBadge, DotOverTheWindowIcon) {
  auto gtk = platform::gtk::Platform::create(testing::program_identity());
  ASSERT_NE(gtk, nullptr);
  testing::ShellOver shell{{.windows = &gtk->windows}};
  AppShellCommands commands{shell.app};
  platform::WindowOptions o;
  o.label = "main";
  platform::Window* main = gtk->windows.create_window(o);
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(main->set_icon(solid(32, 0, 0, 255)));
  auto* widget = GTK_WINDOW(static_cast<platform::gtk::Window*>(main)->widget());

  ASSERT_EQ(commands.set_badge_part(shell.main_caller(), "mail", 4), core::Answer::null());
  // The pointer is borrowed from the window, which may hold another image after a badge change, so
  // it is fetched again each time.
  GdkPixbuf* icon = gtk_window_get_icon(widget);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 32);
  // On a 32-pixel icon the dot's square starts at 16 and has its middle at 24, so the three points
  // tell the icon, the dot and the square's corner apart.
  EXPECT_EQ(pixel(icon, 4, 4), (Rgb{0, 0, 255}));           // the icon itself
  EXPECT_EQ(pixel(icon, 24, 24), (Rgb{0xD9, 0x2D, 0x20}));  // the middle of the dot
  EXPECT_EQ(pixel(icon, 16, 16), (Rgb{0, 0, 255}));         // the dot's transparent corner

  ASSERT_EQ(commands.set_badge_part(shell.main_caller(), "mail", 0), core::Answer::null());
  icon = gtk_window_get_icon(widget);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(pixel(icon, 24, 24), (Rgb{0, 0, 255}));

  // An image that cannot be read leaves the icon as it was.
  platform::WindowIcon broken;
  broken.png = {0x89, 'P', 'N', 'G', 1, 2, 3};
  EXPECT_FALSE(main->set_icon(broken));
  EXPECT_FALSE(main->set_icon_overlay(broken));
  EXPECT_EQ(pixel(gtk_window_get_icon(widget), 24, 24), (Rgb{0, 0, 255}));
  main->destroy();
}

// A window without an icon of its own carries the badge on the program's default icon.
TEST(ShellBadge, DotOverTheDefaultIcon) {
  auto gtk = platform::gtk::Platform::create(testing::program_identity());
  ASSERT_NE(gtk, nullptr);
  // gdk_pixbuf_new_from_data does not copy the bytes, so green must outlive the pixbuf made from
  // it.
  const platform::WindowIcon green = solid(48, 0, 255, 0);
  GdkPixbuf* fallback = gdk_pixbuf_new_from_data(green.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, 48,
                                                 48, 48 * 4, nullptr, nullptr);
  gtk_window_set_default_icon(fallback);
  testing::ShellOver shell{{.windows = &gtk->windows}};
  AppShellCommands commands{shell.app};
  platform::WindowOptions o;
  o.label = "main";
  platform::Window* main = gtk->windows.create_window(o);
  auto* widget = GTK_WINDOW(static_cast<platform::gtk::Window*>(main)->widget());

  ASSERT_EQ(commands.set_badge_count(shell.main_caller(), 2), core::Answer::null());
  GdkPixbuf* icon = gtk_window_get_icon(widget);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 48);
  EXPECT_EQ(pixel(icon, 4, 4), (Rgb{0, 255, 0}));
  // The dot grows with the icon: 36 is three quarters of 48, as 24 is of 32.
  EXPECT_EQ(pixel(icon, 36, 36), (Rgb{0xD9, 0x2D, 0x20}));
  ASSERT_EQ(commands.set_badge_count(shell.main_caller(), 0), core::Answer::null());
  icon = gtk_window_get_icon(widget);  // the default again, without the dot
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 48);
  EXPECT_EQ(pixel(icon, 36, 36), (Rgb{0, 255, 0}));
  main->destroy();
  // The default icon is shared by the whole process and its pixels lie in green, so it is cleared
  // before green goes out of scope.
  gtk_window_set_default_icon_list(nullptr);
  g_object_unref(fallback);
}

// The dock's count: the launcher-entry signal, as a dock on the session bus receives it.
TEST(ShellLauncherBadge, CountReachesTheBus) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  std::vector<std::string> got;
  // Accepts the signal from any sender. The handler runs only while the main context is turned, so
  // nothing is added to got before pump_until below.
  const guint sub = g_dbus_connection_signal_subscribe(
      bus, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
         gpointer data) {
        gchar* text = g_variant_print(params, FALSE);
        static_cast<std::vector<std::string>*>(data)->push_back(text);
        g_free(text);
      },
      &got, nullptr);
  platform::gtk::DbusLauncherBadge badge(testing::program_identity());
  testing::ShellOver shell{{}};
  badge.set_count(7);
  // Zero sends a signal too, with count-visible false, so that a dock can take the number away.
  badge.set_count(0);
  // Waits for both signals; exactly two are then expected, in the order they were sent.
  EXPECT_TRUE(testing::pump_until(shell.loop(), [&] { return got.size() >= 2; }));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0],
            "('application://com.quillmark.desktop.desktop', {'count': <int64 7>, "
            "'count-visible': <true>})");
  EXPECT_EQ(got[1],
            "('application://com.quillmark.desktop.desktop', {'count': <int64 0>, "
            "'count-visible': <false>})");
  g_dbus_connection_signal_unsubscribe(bus, sub);
  g_object_unref(bus);
}

}  // namespace
}  // namespace qm::shell
