#include <gtest/gtest.h>

#include <filesystem>

#include "platform/gtk/desktop/folder_monitor.h"
#include "session.h"
#include "util/atomic_write.h"

namespace qm::platform::gtk {
namespace {

namespace fs = std::filesystem;

// A file another program writes, replaces or removes in a watched folder is told of; a folder
// no longer watched is not, nor is one that does not exist.
TEST(FolderMonitor, ChangesInWatchedFoldersAreToldAndOthersAreNot) {
  const fs::path watched = testing::session_root() / "watched";
  const fs::path other = testing::session_root() / "other";
  fs::create_directories(watched);
  fs::create_directories(other);
  testing::write_file(watched / "Plan.docx", "v0");
  int told = 0;
  GioFolderMonitor monitor;
  monitor.set_change_handler([&] { ++told; });
  monitor.watch_folders({watched, testing::session_root() / "missing"});
  testing::settle();

  struct Step {
    const char* what;
    std::function<void()> act;
  };
  const Step steps[] = {
      {"written", [&] { testing::write_file(watched / "Plan.docx", "v1, longer"); }},
      {"replaced by a rename",
       [&] {
         testing::write_file(watched / ".~Plan.docx.tmp", "v2");
         fs::rename(watched / ".~Plan.docx.tmp", watched / "Plan.docx");
       }},
      {"removed", [&] { fs::remove(watched / "Plan.docx"); }},
  };
  for (const Step& step : steps) {
    const int before = told;
    step.act();
    EXPECT_TRUE(testing::run_until([&] { return told > before; }, 5000)) << step.what;
    testing::settle();
  }
  const int before = told;
  testing::write_file(other / "Else.docx", "x");
  monitor.watch_folders({other});
  monitor.watch_folders({});
  testing::write_file(watched / "Plan.docx", "v3");
  testing::write_file(other / "Else.docx", "y");
  testing::settle(1000);
  EXPECT_EQ(told, before);
}

// This program's own atomic writes, landed or failed (their temporary made and removed again, as
// on a full disk), are not told: a watcher that retries on a change would answer itself forever.
// Another program's write after them still is.
TEST(FolderMonitor, OwnAtomicWritesAreNotTold) {
  const fs::path watched = testing::session_root() / "own-writes";
  fs::create_directories(watched);
  testing::write_file(watched / "Plan.docx", "v0");
  int told = 0;
  GioFolderMonitor monitor;
  monitor.set_change_handler([&] { ++told; });
  monitor.watch_folders({watched});
  testing::settle();
  ASSERT_TRUE(util::atomic_write(watched / "Plan.docx", std::string_view("v1 from here")));
  const fs::path failed = watched / ".~Plan.docx.qm-0a1b2c3d.tmp";
  testing::write_file(failed, "half");
  fs::remove(failed);
  testing::settle(1000);
  EXPECT_EQ(told, 0);
  testing::write_file(watched / "Plan.docx", "v2 from another program");
  EXPECT_TRUE(testing::run_until([&] { return told > 0; }, 5000));
}

}  // namespace
}  // namespace qm::platform::gtk
