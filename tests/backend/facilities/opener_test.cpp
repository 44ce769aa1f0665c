/*
 * Checks GioOpener by what it launches. The suite installs a desktop entry whose program is a
 * script that logs its arguments, and makes it the default for https, plain text and folders; a
 * test then opens something and compares the log. The log is removed before each test, so an empty
 * one means nothing was launched. Another test puts a file manager on the bus, and there the log
 * must stay empty.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "platform/gtk/desktop/opener.h"
#include "session.h"

namespace qm::platform::gtk {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_until;
using testing::session_root;

// Every default application of the private session is a recorder; nothing real is launched.
class OpenerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path root = session_root();
    testing::write_recorder(root / "opener/record", log());
    testing::write_file(std::string(g_get_user_data_dir()) + "/applications/recorder.desktop",
                        "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" +
                            (root / "opener/record").string() +
                            " %u\nMimeType=x-scheme-handler/https;text/plain;inode/directory;\n");
    // The desktop entry only says what the recorder can handle; this list makes it the default. No
    // gopher handler is named, which the failing URL test relies on.
    testing::write_file(std::string(g_get_user_config_dir()) + "/mimeapps.list",
                        "[Default Applications]\nx-scheme-handler/https=recorder.desktop\n"
                        "text/plain=recorder.desktop\ninode/directory=recorder.desktop\n");
    testing::write_file(root / "opener/docs/notes.txt", "hello\n");
  }

  void SetUp() override { fs::remove(log()); }

  static fs::path log() { return session_root() / "opener/opened.log"; }
  static fs::path notes() { return session_root() / "opener/docs/notes.txt"; }
  // Needs an absolute path: g_filename_to_uri returns null for a relative one.
  static std::string uri_of(const fs::path& p) {
    gchar* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
    std::string s = uri;
    g_free(uri);
    return s;
  }
  // The recorder is a process of its own and writes some time after the launch returns. On
  // time-out this answers an empty string, which fails the caller's comparison.
  static std::string wait_for_log() {
    run_until([] { return !read_file(log()).empty(); });
    return read_file(log());
  }

  GioOpener opener;
};

TEST_F(OpenerTest, UrlGoesToItsDefaultApplication) {
  ASSERT_TRUE(opener.open_url("https://example.org/a?b=c d").ok());
  // One line proves one argument: split at its space, the URL would fill two.
  EXPECT_EQ(wait_for_log(), "https://example.org/a?b=c d\n");
}

TEST_F(OpenerTest, UrlWithoutHandlerFailsAndLaunchesNothing) {
  const auto outcome = opener.open_url("gopher://example.org/");
  EXPECT_FALSE(outcome.ok());
  EXPECT_FALSE(outcome.error().empty());
  EXPECT_FALSE(opener.open_url("").ok());
  // Time for a wrongly launched recorder to write before the log is found empty.
  testing::settle();
  EXPECT_EQ(read_file(log()), "");
}

TEST_F(OpenerTest, FileGoesToTheApplicationOfItsType) {
  ASSERT_TRUE(opener.open_file(notes().string()).ok());
  // GIO hands local files to %u as paths.
  EXPECT_EQ(wait_for_log(), notes().string() + "\n");
  EXPECT_EQ(opener.open_file((session_root() / "opener/missing.txt").string()).error(),
            "no such file");
}

TEST_F(OpenerTest, RevealWithoutFileManagerOpensTheFolder) {
  ASSERT_TRUE(opener.reveal_file(notes().string()).ok());
  // The folder goes to the recorder through its inode/directory default.
  EXPECT_EQ(wait_for_log(), notes().parent_path().string() + "\n");
  EXPECT_EQ(opener.reveal_file("/nonexistent/file").error(), "no such file");
}

// A file manager on the bus is asked to show the file itself.
TEST_F(OpenerTest, RevealAsksTheFileManager) {
  GDBusConnection* manager = testing::other_bus_connection();
  ASSERT_NE(manager, nullptr);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
      "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
      "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface></node>",
      nullptr);
  // Static because the handler is a plain C function pointer and cannot capture; cleared so that a
  // repeated run starts empty.
  static std::vector<std::string> shown;
  shown.clear();
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
         GDBusMethodInvocation* invocation, gpointer) {
        GVariant* uris = g_variant_get_child_value(params, 0);
        gsize n = 0;
        // The array is allocated but its strings belong to uris, so they are copied before uris is
        // released.
        const gchar** list = g_variant_get_strv(uris, &n);
        for (gsize i = 0; i < n; ++i) shown.emplace_back(list[i]);
        g_free(list);
        g_variant_unref(uris);
        // ShowItems returns nothing, hence the null value; the call also uses up the invocation.
        g_dbus_method_invocation_return_value(invocation, nullptr);
      },
      nullptr,
      nullptr,
      {}};
  // Registered before the name is taken, so whoever finds the name also finds the object. An id of
  // 0 means failure.
  ASSERT_NE(
      g_dbus_connection_register_object(manager, "/org/freedesktop/FileManager1",
                                        node->interfaces[0], &vtable, nullptr, nullptr, nullptr),
      0u);
  ASSERT_TRUE(testing::own_name(manager, "org.freedesktop.FileManager1"));

  ASSERT_TRUE(opener.reveal_file(notes().string()).ok());
  // ShowItems is served by this thread's main context, so the request is handled while run_until
  // iterates.
  EXPECT_TRUE(run_until([] { return !shown.empty(); }));
  EXPECT_EQ(shown, std::vector<std::string>{uri_of(notes())});
  testing::settle();
  EXPECT_EQ(read_file(log()), "");  // no fallback

  // Closing the connection gives up the name, so later tests again find no file manager.
  g_dbus_connection_close_sync(manager, nullptr, nullptr);
  g_object_unref(manager);
  g_dbus_node_info_unref(node);
}

TEST_F(OpenerTest, DefaultAppsPageIsBestEffort) {
  // The private session has no desktop settings program: a plain failure, nothing launched.
  const auto outcome = opener.open_default_apps_settings();
  // The outcome is checked only where none of these programs is installed.
  if (!g_find_program_in_path("gnome-control-center") &&
      !g_find_program_in_path("systemsettings") && !g_find_program_in_path("xfce4-mime-settings")) {
    EXPECT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "no settings page for default applications on this desktop");
  }
}

}  // namespace
}  // namespace qm::platform::gtk
