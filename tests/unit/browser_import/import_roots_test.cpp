/*
 * Checks how the home, configuration and temporary folders are derived from the environment, and
 * that SystemImportTools uses them. ScopedEnv changes the variables for the length of a scope, so
 * the real settings return even when an ASSERT leaves a test early. The environment belongs to the
 * whole process, so these tests must not run beside other threads that read or change it.
 */
#include "browser/import/import_roots.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include "browser/import/import_sources.h"
#include "import_fixture.h"

namespace qm::browser {
namespace {

// Sets or clears environment variables for one case and puts them back after it.
class ScopedEnv {
 public:
  // The old value is copied into a string because setenv may invalidate the pointer that getenv
  // returned. A null value means that the variable is to be unset.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // An empty old_ means that the variable did not exist, which differs from one set to an empty
  // string.
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Not copied, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ImportRoots, FollowHomeAndTheXdgConfigurationFolder) {
  const std::string account_home = getpwuid(getuid())->pw_dir;
  qm::testing::TempDir scratch;  // TMPDIR must name a folder that exists
  const std::string t = scratch.path().string();
  struct Case {
    const char* name;
    const char* home;
    const char* xdg;
    std::string want_home;
    std::string want_config;
    std::string want_temp;
  };
  // A relative or empty XDG folder counts as not set, giving "/h/.config" for the home "/h".
  // Without HOME, both folders come from the account's password entry.
  const Case cases[] = {
      {"both set", "/h", "/x/cfg", "/h", "/x/cfg", t},
      {"relative XDG folder ignored", "/h", "rel/cfg", "/h", "/h/.config", t},
      {"empty XDG folder ignored", "/h", "", "/h", "/h/.config", t},
      {"no HOME: the account's home", nullptr, nullptr, account_home, account_home + "/.config", t},
  };
  for (const Case& c : cases) {
    ScopedEnv home("HOME", c.home), xdg("XDG_CONFIG_HOME", c.xdg), tmp("TMPDIR", t.c_str());
    const ImportRoots roots = import_roots_from_environment();
    EXPECT_EQ(roots.home, std::filesystem::path(c.want_home)) << c.name;
    EXPECT_EQ(roots.config, std::filesystem::path(c.want_config)) << c.name;
    EXPECT_EQ(roots.temp, std::filesystem::path(c.want_temp)) << c.name;
  }
}

// The tools the browser is handed read this user's folders anew for every call.
TEST(ImportRoots, TheSystemToolsLookInTheEnvironmentsFolders) {
  testing::ImportFixture f;
  // Clearing XDG_CONFIG_HOME makes the configuration folder fall back to ".config" below the
  // fixture's home, where the History file is written further down.
  ScopedEnv home("HOME", f.home().c_str()), xdg("XDG_CONFIG_HOME", nullptr),
      tmp("TMPDIR", f.temp().c_str());
  SystemImportTools tools;
  // Index 1 is "edge" in the fixed order of the list. The same object is asked again after the
  // file appears, so a cached answer would fail.
  EXPECT_FALSE(tools.list_sources()[1].available);
  testing::put_file(f.home() / ".config/microsoft-edge/Default/History", "");
  EXPECT_TRUE(tools.list_sources()[1].available);
  // Being available means just that the file exists; the import has to query it, and fails on an
  // empty one.
  auto edge = tools.import_from_browser("edge");
  ASSERT_FALSE(edge) << "an empty History is no database";
  EXPECT_TRUE(f.leftovers().empty());
  testing::put_file(f.dir / "b.html", "<a href=\"https://a/\">A</a>");
  auto html = tools.import_bookmarks_html(f.dir / "b.html");
  ASSERT_TRUE(html) << html.error();
  EXPECT_EQ(html->bookmarks.size(), 1u);
}

}  // namespace
}  // namespace qm::browser
