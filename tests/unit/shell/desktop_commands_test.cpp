#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config/app_context.h"
#include "platform/fake/fake_facilities.h"
#include "shell/app_shell_commands.h"
#include "shell/selftest_guard.h"
#include "shell/shared.h"
#include "util/worker_pool.h"

namespace qm::shell {
namespace {

struct DesktopCommands : ::testing::Test {
  platform::fake::Facilities f;
  config::AppContext context = config::build_context(config::builtin_assets());
  Shared shared;
  App app{f.platform, context, shared, util::WorkerPool::global()};
  AppShellCommands commands{app};
  Caller caller{"main", "main", "https://localhost/next/home"};
};

TEST_F(DesktopCommands, DesktopInfoMembersInOrder) {
  f.autostart.enable();
  const Answer a = commands.desktop_info(caller);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.text, R"({"app":"Quillmark","version":"1.4.3","platform":"linux","keychain":true,)"
                    R"("autostart":true,"features":["notify-click","mail-badge","mailto","print",)"
                    R"("quick-expense","zorvnumber","downloads","doc-windows","browser"]})");
}

TEST_F(DesktopCommands, OpenExternalChecksLengthAndScheme) {
  const std::string base = "https://outside.example/";
  struct Case {
    std::string url;
    Answer answer;
  };
  const Case cases[] = {
      {base + std::string(4096 - base.size(), 'a'), Answer::null()},
      {base + std::string(4097 - base.size(), 'a'), Answer::error("invalid url")},
      {"not a url", Answer::error("invalid url")},
      {"file:///etc/passwd", Answer::error("scheme not allowed")},
      {"javascript:alert(1)", Answer::error("scheme not allowed")},
      {"mailto:team@outside.example", Answer::null()},
      {"tel:+977123", Answer::null()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(commands.open_external(caller, c.url), c.answer) << c.url.substr(0, 40);
  }
  EXPECT_EQ(f.opener.urls().size(), 3u);
  EXPECT_EQ(f.opener.urls()[1], "mailto:team@outside.example");
}

TEST(SelftestGuard, CountsOtherCopiesOnly) {
  struct Case {
    std::string out;
    int others;
  };
  const Case cases[] = {
      {"", 0},         {"42\n", 0},     {"42\r\n", 0},   {" 42 \n", 0},
      {"42\n43\n", 1}, {"7\n42\n9", 2}, {"\n\n42\n", 0}, {"420\n", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(count_other_copies(c.out, 42), c.others) << c.out;
}

}  // namespace
}  // namespace qm::shell
