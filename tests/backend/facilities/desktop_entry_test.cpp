/*
 * Checks the desktop entries written for autostart and for link handling, first as text and then
 * through GIO, which reads them as the desktop does. Exec lines are parsed back into arguments by
 * exec_argv, so quoting is judged by what would be launched and not by its spelling. Tests that
 * pass a folder keep to one of their own under the session root, while those that pass none use
 * the user's configuration and data folders as GLib reports them.
 */
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "platform/gtk/desktop/autostart.h"
#include "platform/gtk/desktop/deep_links.h"
#include "platform/gtk/desktop/desktop_entry.h"
#include "session.h"

namespace qm::platform::gtk {
namespace {

using testing::program_identity;
using testing::read_file;
using testing::session_root;

// The Exec line as the desktop reads it: the string value unescaped, then split like a shell
// would (field codes aside, the entry format's quoting is the shell's).
std::vector<std::string> exec_argv(const std::string& entry) {
  GKeyFile* file = g_key_file_new();
  EXPECT_TRUE(
      g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr));
  // Undoes the key file's own escapes, so a doubled backslash in the file is single here and only
  // the shell-like quoting is left. A missing key gives null, which becomes an empty line below.
  gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  g_key_file_free(file);
  std::string line = exec ? exec : "";
  g_free(exec);
  std::string plain;  // "%%" is a literal percent sign
  for (std::size_t i = 0; i < line.size(); ++i) {
    plain += line[i];
    // The first percent sign is already copied, so this steps over its twin: "/tmp/100%%/q"
    // becomes "/tmp/100%/q", while "%u" passes unchanged.
    if (line[i] == '%' && i + 1 < line.size() && line[i + 1] == '%') ++i;
  }
  gchar** argv = nullptr;
  std::vector<std::string> out;
  // An empty or badly quoted line does not parse and leaves the result empty, which then fails the
  // caller's comparison.
  if (g_shell_parse_argv(plain.c_str(), nullptr, &argv, nullptr)) {
    for (gchar** a = argv; *a; ++a) out.emplace_back(*a);
    g_strfreev(argv);
  }
  return out;
}

TEST(DesktopEntry, ProgramPathSurvivesTheExecLine) {
  // Apart from the first, each path carries something the Exec line could mangle: a space, a
  // double quote, a dollar sign, a backslash, a percent sign, backticks, shell separators or
  // non-ASCII letters.
  const std::string paths[] = {
      "/usr/bin/quillmark", "/opt/Quill Mark/quillmark", "/home/a\"b/q",
      "/home/$USER/q",      "/home/back\\slash/q",       "/tmp/100%/q",
      "/tmp/`tick`/q",      "/tmp/semi;colon&amp/q",     "/tmp/ünïcode/q",
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    auto entry = autostart_desktop_entry(program_identity(), path);
    ASSERT_TRUE(entry);
    EXPECT_EQ(exec_argv(*entry), (std::vector<std::string>{path, "--autostart"}));
    auto app = application_desktop_entry(program_identity(), path);
    ASSERT_TRUE(app);
    // The field code is still there as an argument of its own, since the desktop puts the link in
    // its place only at launch.
    EXPECT_EQ(exec_argv(*app), (std::vector<std::string>{path, "%u"}));
  }
}

TEST(DesktopEntry, PathsWithControlCharactersAreRefused) {
  // A line break inside Exec would end the key there and turn the rest of the path into a line of
  // its own, so no entry is produced instead of an altered one.
  EXPECT_FALSE(desktop_exec_argument("/tmp/a\nb"));
  EXPECT_FALSE(application_desktop_entry(program_identity(), "/tmp/a\tb"));
  // DEL, 0x7f, is refused too, although it lies outside the control range below 0x20.
  EXPECT_FALSE(autostart_desktop_entry(program_identity(), std::string("/tmp/a\x7f")));
}

TEST(DesktopEntry, PackagedEntryIsTheOneTheProgramWrites) {
  // The packaged entry names the program without a folder, hence the bare name. Whole files are
  // compared, so a change to the generated text has to be made in the packaging folder as well.
  auto entry = application_desktop_entry(program_identity(), "quillmark");
  ASSERT_TRUE(entry);
  EXPECT_EQ(read_file(QM_SOURCE_DIR "/packaging/com.quillmark.desktop.desktop"), *entry);
}

TEST(Autostart, EnableWritesAnEntryThatStartsTheProgramHidden) {
  const auto config = session_root() / "autostart-case";
  XdgAutostart autostart(program_identity(), "/opt/Quill Mark/quillmark", config.string());
  EXPECT_EQ(autostart.entry_path(), (config / "autostart/com.quillmark.desktop.desktop").string());
  EXPECT_FALSE(autostart.is_enabled());
  // Disabling without an entry is a success, so callers need not ask is_enabled() first.
  EXPECT_TRUE(autostart.disable().ok());  // nothing there yet

  ASSERT_TRUE(autostart.enable().ok());
  EXPECT_TRUE(autostart.is_enabled());
  const std::string text = read_file(autostart.entry_path());
  EXPECT_EQ(exec_argv(text),
            (std::vector<std::string>{"/opt/Quill Mark/quillmark", "--autostart"}));
  ASSERT_TRUE(autostart.enable().ok());  // again: replaced, still one entry
  EXPECT_EQ(read_file(autostart.entry_path()), text);

  ASSERT_TRUE(autostart.disable().ok());
  EXPECT_FALSE(autostart.is_enabled());
  EXPECT_FALSE(std::filesystem::exists(autostart.entry_path()));
}

TEST(Autostart, EntriesTheDesktopTurnedOffDoNotCount) {
  const auto config = session_root() / "autostart-off";
  XdgAutostart autostart(program_identity(), "/usr/bin/quillmark", config.string());
  const std::string tails[] = {"Hidden=true\n", "X-GNOME-Autostart-enabled=false\n"};
  for (const auto& tail : tails) {
    SCOPED_TRACE(tail);
    // Writes a fresh entry each round; the previous round's edit removed the line that the
    // replacement below looks for.
    ASSERT_TRUE(autostart.enable().ok());
    std::string text = read_file(autostart.entry_path());
    // 31 is the length of the searched line with its newline, so the tail takes the place of the
    // whole line. If the line were missing, replace() would throw on npos.
    text.replace(text.find("X-GNOME-Autostart-enabled=true\n"), 31, tail);
    testing::write_file(autostart.entry_path(), text);
    EXPECT_FALSE(autostart.is_enabled());
  }
  // A file that does not parse as a key file counts as turned off.
  testing::write_file(autostart.entry_path(), "not a desktop entry");
  EXPECT_FALSE(autostart.is_enabled());
}

TEST(Autostart, DefaultsToTheUsersConfigurationFolder) {
  XdgAutostart autostart(program_identity(), "/usr/bin/quillmark");
  EXPECT_EQ(autostart.entry_path(),
            std::string(g_get_user_config_dir()) + "/autostart/com.quillmark.desktop.desktop");
}

// The desktop, through GIO, hands a quillmark: link to the program named by the entry.
TEST(DeepLinks, InstalledEntryReceivesQuillmarkLinks) {
  const auto root = session_root();
  // The space and the dollar sign in the path make the launch below a test of the quoting from end
  // to end.
  const auto program = root / "bin dir/quill $mark";
  const auto log = root / "links.log";
  testing::write_recorder(program, log);

  XdgDeepLinks links(program_identity(), program.string());
  EXPECT_EQ(links.entry_path(),
            std::string(g_get_user_data_dir()) + "/applications/com.quillmark.desktop.desktop");
  ASSERT_TRUE(links.install_desktop_entry().ok());
  const auto written = std::filesystem::last_write_time(links.entry_path());
  ASSERT_TRUE(links.install_desktop_entry().ok());  // unchanged: not rewritten
  EXPECT_EQ(std::filesystem::last_write_time(links.entry_path()), written);

  GAppInfo* handler = g_app_info_get_default_for_uri_scheme("quillmark");
  ASSERT_NE(handler, nullptr);
  EXPECT_STREQ(g_app_info_get_id(handler), "com.quillmark.desktop.desktop");
  g_object_unref(handler);

  // Launching does not wait for the program, so the log is polled until the recorder has written
  // the link it was given.
  ASSERT_TRUE(g_app_info_launch_default_for_uri("quillmark://mail/inbox", nullptr, nullptr));
  EXPECT_TRUE(testing::run_until([&] { return !read_file(log).empty(); }));
  EXPECT_EQ(read_file(log), "quillmark://mail/inbox\n");
}

// Nothing of the program's own names is written into the facilities: another identity gives
// entries, schemes and associations of its own.
TEST(DeepLinks, EntriesAreNamedAfterTheIdentity) {
  const DesktopIdentity probe{"org.example.Probe", "Probe", {"probe", "probe-mail"}};
  const auto program = session_root() / "probe" / "probe-bin";  // the desktop skips missing ones
  testing::write_recorder(program, session_root() / "probe" / "links.log");
  XdgDeepLinks links(probe, program.string());
  EXPECT_EQ(links.entry_path(),
            std::string(g_get_user_data_dir()) + "/applications/org.example.Probe.desktop");
  ASSERT_TRUE(links.install_desktop_entry().ok());
  const std::string entry = read_file(links.entry_path());
  // The icon is named after the identity's id, while StartupWMClass takes the program's file name,
  // "probe-bin". Both schemes share one MimeType line.
  for (const char* line : {"Name=Probe\n", "Icon=org.example.Probe\n",
                           "MimeType=x-scheme-handler/probe;x-scheme-handler/probe-mail;\n",
                           "StartupWMClass=probe-bin\n"}) {
    EXPECT_NE(entry.find(line), std::string::npos) << line << entry;
  }
  EXPECT_EQ(entry.find("quillmark"), std::string::npos) << entry;
  for (const char* scheme : {"probe", "probe-mail"}) {
    // GIO reads the entries once and hears of new ones through a file monitor on the loop.
    GAppInfo* handler = nullptr;
    // The assignment inside the condition keeps the handler that ended the wait. Earlier rounds
    // gave null, so there is one reference to release per scheme.
    testing::run_until([&] { return (handler = g_app_info_get_default_for_uri_scheme(scheme)); });
    ASSERT_NE(handler, nullptr) << scheme;
    EXPECT_STREQ(g_app_info_get_id(handler), "org.example.Probe.desktop");
    g_object_unref(handler);
  }
  XdgAutostart autostart(probe, program.string());
  EXPECT_EQ(autostart.entry_path(),
            std::string(g_get_user_config_dir()) + "/autostart/org.example.Probe.desktop");
}

TEST(DeepLinks, MovedProgramRewritesTheEntry) {
  const auto data = session_root() / "links-moved";
  // Both objects share an identity and a folder and therefore one entry path; only the Exec line
  // differs, and that alone must cause the rewrite.
  XdgDeepLinks first(program_identity(), "/old/quillmark", data.string(), data.string());
  ASSERT_TRUE(first.install_desktop_entry().ok());
  XdgDeepLinks second(program_identity(), "/new/quillmark", data.string(), data.string());
  ASSERT_TRUE(second.install_desktop_entry().ok());
  EXPECT_EQ(exec_argv(read_file(second.entry_path())),
            (std::vector<std::string>{"/new/quillmark", "%u"}));
}

// The person's own associations and the file's comments survive; ours is added once, last.
TEST(DeepLinks, AssociationKeepsWhatTheFileHeld) {
  const auto dir = session_root() / "links-assoc";
  // Seeds a comment, a default for an unrelated type and another handler for our own scheme, the
  // three things the installation must leave in place.
  testing::write_file(dir / "mimeapps.list",
                      "# mine\n[Default Applications]\ntext/plain=vim.desktop\n\n"
                      "[Added Associations]\nx-scheme-handler/quillmark=dev-quillmark.desktop;\n");
  XdgDeepLinks links(program_identity(), "/usr/bin/quillmark", dir.string(), dir.string());
  ASSERT_TRUE(links.install_desktop_entry().ok());
  // The second installation must find its own association and not append it again.
  ASSERT_TRUE(links.install_desktop_entry().ok());
  const std::string text = read_file(dir / "mimeapps.list");
  EXPECT_NE(text.find("# mine"), std::string::npos);
  EXPECT_NE(text.find("text/plain=vim.desktop"), std::string::npos);
  // The newline right after our name in the searched text shows that nothing follows it, so a
  // duplicate from the second call would make the search fail.
  EXPECT_NE(text.find("x-scheme-handler/quillmark=dev-quillmark.desktop;"
                      "com.quillmark.desktop.desktop;\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace qm::platform::gtk
