/*
 * Checks two page commands, desktop info and opening an external url, against fake platform
 * facilities, and apart from them the counting of other process numbers in a text listing. The
 * command tests put the shell app together by hand and read back what the fakes recorded.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config/app_context.h"
#include "platform/fake/fake_facilities.h"
#include "services/notices/notices.h"
#include "shell/commands/app_shell_commands.h"
#include "shell/settings/shared.h"
#include "shell/startup/selftest_guard.h"
#include "util/worker_pool.h"

namespace qm::shell {
namespace {

// Members are built in the order written: the app is made from the fakes, context, shared state
// and notices above it, and the commands from the app, so moving one past its user breaks the
// setup.
struct DesktopCommands : ::testing::Test {
  platform::fake::Facilities f;
  config::AppContext context = config::build_context(config::builtin_assets());
  Shared shared;
  services::Notices notices;
  ShellApp app{{f.platform, context, util::WorkerPool::global()}, shared, notices};
  AppShellCommands commands{app};
  core::Caller caller{"main", "main", "https://localhost/next/home"};
};

TEST_F(DesktopCommands, DesktopInfoMembersInOrder) {
  (void)f.autostart.enable();
  const core::Answer a = commands.desktop_info(caller);
  ASSERT_TRUE(a.ok);
  // Compared as text, not as parsed JSON, so a changed member order or spacing fails too.
  EXPECT_EQ(a.text, R"({"app":"Quillmark","version":"1.4.3","platform":"linux","keychain":true,)"
                    R"("autostart":true,"features":["notify-click","mail-badge","mailto","print",)"
                    R"("quick-expense","zorvnumber","downloads","doc-windows","browser"]})");
}

TEST_F(DesktopCommands, OpenExternalChecksLengthAndScheme) {
  const std::string base = "https://outside.example/";
  struct Case {
    std::string url;
    core::Answer answer;
  };
  // The filler is sized around the 24 bytes of the base, so the first url has exactly 4096 bytes
  // and the second 4097.
  const Case cases[] = {
      {base + std::string(4096 - base.size(), 'a'), core::Answer::null()},
      {base + std::string(4097 - base.size(), 'a'), core::Answer::error("invalid url")},
      {"not a url", core::Answer::error("invalid url")},
      {"file:///etc/passwd", core::Answer::error("scheme not allowed")},
      {"javascript:alert(1)", core::Answer::error("scheme not allowed")},
      {"mailto:team@outside.example", core::Answer::null()},
      {"tel:+977123", core::Answer::null()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(commands.open_external(caller, c.url), c.answer) << c.url.substr(0, 40);
  }
  // The 4096-byte url, mailto and tel got through; refused urls must not reach the opener.
  EXPECT_EQ(f.opener.urls().size(), 3u);
  EXPECT_EQ(f.opener.urls()[1], "mailto:team@outside.example");
}

TEST(SelftestGuard, CountsOtherCopiesOnly) {
  struct Case {
    std::string out;
    int others;
  };
  // Numbers are compared whole: 420 counts as another copy although it begins with 42.
  const Case cases[] = {
      {"", 0},         {"42\n", 0},     {"42\r\n", 0},   {" 42 \n", 0},
      {"42\n43\n", 1}, {"7\n42\n9", 2}, {"\n\n42\n", 0}, {"420\n", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(count_other_copies(c.out, 42), c.others) << c.out;
}

}  // namespace
}  // namespace qm::shell
