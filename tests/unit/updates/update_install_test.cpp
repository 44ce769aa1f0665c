/*
 * Takes a downloaded update through its installation and the hand-over to the new copy. Each
 * install test first downloads through the fixture, then calls install_update with either a fake
 * installer, whose steps can be made to fail, or the tarball installer working on a temporary
 * folder. finish() runs the UI loop meanwhile, because the hand-over needs it. On success the
 * instance name is released and the loop quits with 0; on failure this process keeps the name,
 * runs on and shows one notice.
 */
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/fake/fake_update_installer.h"
#include "platform/linux/tarball_installer.h"
#include "support/run_until.h"
#include "update_fixture.h"

namespace qm::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Notices = std::vector<std::pair<std::string, std::string>>;

class Install : public Updates {
 protected:
  // Needs that no update is pending, as the check would otherwise download nothing; in the tables
  // below the install of the pass before has used it up. The "ready" notice is dropped, so tests
  // count only what the install shows.
  void download(const std::string& package = kPackage) {
    serve_update("1.5.0", "trusted", package);
    check_for_updates_manual(app_, config_).get();
    ASSERT_EQ(pending_version(), "1.5.0");
    forget_notices();
  }
  platform::fake::EventLoop& loop() { return facilities_.window_side.loop; }
  platform::fake::FakeSingleInstance& instance() { return facilities_.single_instance; }
  // The new copy takes the instance name once it runs.
  void new_copy_takes_the_name(std::function<bool()> started) {
    // Takes a copy of the callable, since the holder is asked long after this function has
    // returned.
    instance().holder = [started] { return std::optional<bool>(started()); };
  }

  // An installed folder "app" of version 1.4.3, and the package of 1.5.0 whose program is
  // `program`: it gets the marker path and "again" as its arguments.
  fs::path app_folder() const { return root_.path() / "app"; }
  fs::path marker() const { return root_.path() / "started.txt"; }
  std::string install_folder_with(const std::string& program) {
    testing::write_text(app_folder() / ".quillmark-bundle", "");
    // Plain text and not a program: it only has to be recognised after a roll back.
    testing::write_text(app_folder() / "bin/quillmark", "old");
    fs::permissions(app_folder() / "bin/quillmark", fs::perms::owner_all);
    return maker_.tarball("quillmark-1.5.0", {{".quillmark-bundle", "file", ""},
                                              {"bin/quillmark", "file", program, 0755}});
  }
  // The arguments are those the new program is started with, so a script finds the marker path in
  // $1 and "again" in $2.
  platform::native::InstallLayout layout() const {
    return {app_folder(), "bin/quillmark", {marker().string(), "again"}};
  }
  // Everything beside the installed folder, apart from it and the marker.
  std::vector<std::string> beside() const {
    // Whatever is listed here was left behind by an install, such as an unpacked package or a
    // previous copy.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_.path())) {
      const auto name = e.path().filename();
      if (name != "app" && name != "started.txt") names.push_back(name.string());
    }
    return names;
  }

  platform::fake::FakeUpdateInstaller installer_;
  testing::TempDir root_;
};

TEST_F(Install, InstallsWhatWasVerifiedThenHandsOverToTheNewCopy) {
  download();
  new_copy_takes_the_name([] { return true; });
  auto done = install_update(app_, installer_);
  (void)qm::testing::run_until([&] { return !installer_.installed().empty(); }, 20s);
  const std::vector<std::uint8_t> bytes(kPackage.begin(), kPackage.end());
  EXPECT_EQ(installer_.installed(), std::vector<std::vector<std::uint8_t>>{bytes});
  EXPECT_FALSE(instance().released) << "nothing before the UI thread runs";
  finish(std::move(done));
  EXPECT_TRUE(instance().released);
  // The name was given up once and not taken back, and the update counts as used, so it is no
  // longer pending.
  EXPECT_EQ(instance().reclaims, 0);
  EXPECT_EQ(installer_.starts(), 1);
  EXPECT_EQ(installer_.commits(), 1);
  EXPECT_EQ(installer_.roll_backs(), 0);
  EXPECT_EQ(loop().quit_code(), 0);
  EXPECT_EQ(pending_version(), std::nullopt);
  EXPECT_EQ(notices().size(), 0u);
}

TEST_F(Install, AFailureIsShownTheOldCopyRunsOnAndTheUpdateIsGone) {
  struct Case {
    std::string what;
    // The text with which that step fails, left empty when the step is to work.
    std::string install_error, start_error, roll_back_error;
    bool keeps_running;  // the started copy, which never takes the name
    std::string notice;
    // Also the expected number of reclaims: the name is given up only after a successful install,
    // so a failing install has neither to undo.
    int roll_backs;
  } cases[] = {
      {"the install fails", "disk full", "", "", true, "disk full", 0},
      {"the new copy cannot be started", "", "cannot start", "", true, "cannot start", 1},
      {"the new copy ends while starting", "", "", "", false,
       "The new copy of Quillmark ended while it was starting", 1},
      {"the new copy never takes the name", "", "", "", true,
       "The new copy of Quillmark did not start within 1 s", 1},
      {"the previous copy cannot be put back", "", "", "rename failed", false,
       "The new copy of Quillmark ended while it was starting; rename failed", 1},
  };
  for (const Case& c : cases) {
    // A new fake for each row starts its counters at zero. The single instance is shared by all
    // rows, so its counter is reset by hand below.
    platform::fake::FakeUpdateInstaller installer;
    installer.fail_install(c.install_error);
    installer.fail_start(c.start_error);
    installer.fail_roll_back(c.roll_back_error);
    installer.set_running(c.keeps_running);
    instance().reclaims = 0;
    download();
    // No holder is set in this test, so no copy ever takes the name and a row ends by an error, by
    // the copy's end or by this limit. The notice gives whole seconds: 300 ms reads as 1 s.
    finish(install_update(app_, installer, 300ms));
    EXPECT_EQ(notices(), (Notices{{"Update failed", c.notice}})) << c.what;
    EXPECT_FALSE(instance().released) << c.what << ": the name is this process's again";
    EXPECT_EQ(instance().reclaims, c.roll_backs) << c.what;
    EXPECT_EQ(installer.roll_backs(), c.roll_backs) << c.what;
    EXPECT_EQ(installer.commits(), 0) << c.what;
    EXPECT_EQ(loop().quit_code(), std::nullopt) << c.what;
    // The item keeps its text and stays enabled, although the failed install has used the update
    // up.
    EXPECT_EQ(install_item().text, "Restart to update (1.5.0)") << c.what;
    EXPECT_TRUE(install_item().enabled) << c.what;
    // A second choice of the item does nothing until a check downloads the update again.
    finish(install_update(app_, installer));
    EXPECT_EQ(installer.installed().size(), 1u) << c.what;
    EXPECT_EQ(notices().size(), 1u) << c.what;
  }
}

TEST_F(Install, ADownloadedPackageReplacesTheProgramAndStartsIt) {
  // The script writes its second argument to the path in its first, which proves both that the new
  // program ran and that it got its arguments.
  const std::string package = install_folder_with("#!/bin/sh\necho \"$2\" > \"$1\"\n");
  download(package);
  // The hand-over completes only when the script has really written its line, not as soon as a
  // process exists.
  new_copy_takes_the_name([this] { return testing::read_file(marker()) == "again\n"; });

  platform::native::TarballInstaller installer(layout());
  finish(install_update(app_, installer));
  EXPECT_EQ(notices().size(), 0u);
  EXPECT_EQ(loop().quit_code(), 0);
  EXPECT_TRUE(instance().released);
  EXPECT_EQ(testing::read_file(marker()), "again\n");
  EXPECT_EQ(beside(), std::vector<std::string>{}) << "the previous copy is gone";
}

TEST_F(Install, ANewCopyThatDoesNotComeUpIsSwappedBack) {
  struct Case {
    std::string what;
    // The second script uses exec, so the sleep takes the place of the shell and is itself the
    // process that has to be ended.
    std::string program;
    std::string notice;
  } cases[] = {
      {"it ends at once", "#!/bin/sh\nexit 3\n",
       "The new copy of Quillmark ended while it was starting"},
      {"it hangs", "#!/bin/sh\nexec sleep 600\n",
       "The new copy of Quillmark did not start within 1 s"},
  };
  int launches = 0;
  // Claims the name as a running program does, so that later launches can be counted.
  instance().claim({"/", {"quillmark"}}, [&](platform::LaunchRequest) { ++launches; });
  for (const Case& c : cases) {
    // Each pass starts from a freshly written folder, free of what the pass before did to it.
    fs::remove_all(app_folder());
    const std::string package = install_folder_with(c.program);
    download(package);
    instance().reclaims = 0;
    platform::native::TarballInstaller installer(layout());
    finish(install_update(app_, installer, 500ms));
    EXPECT_EQ(notices(), (Notices{{"Update failed", c.notice}})) << c.what;
    EXPECT_EQ(testing::read_file(app_folder() / "bin/quillmark"), "old") << c.what;
    EXPECT_EQ(beside(), std::vector<std::string>{}) << c.what;
    // The copy that hangs would sleep for 600 s, so this holds only if the roll back ended it.
    EXPECT_FALSE(installer.installed_running()) << c.what;
    EXPECT_FALSE(instance().released) << c.what;
    EXPECT_EQ(instance().reclaims, 1) << c.what;
    // Reset just before the launch, so the count shows that taking the name back also restored the
    // callback given to claim().
    launches = 0;
    EXPECT_TRUE(instance().launch({"/", {"quillmark"}})) << c.what;
    EXPECT_EQ(launches, 1) << c.what << ": later starts reach this process again";
    EXPECT_EQ(loop().quit_code(), std::nullopt) << c.what;
  }
}

TEST_F(Install, APackageThatDoesNotFitLeavesTheOldProgram) {
  // The other file in the package is empty, so it unpacks to exactly 2000 bytes; the limits below
  // are set one byte under what that needs.
  const std::string package = install_folder_with(std::string(2000, '#'));
  struct Case {
    std::string what;
    // The first row caps the unpacked size at 1999. The second allows 2 GiB, so only space counts:
    // 2000 bytes and a tenth more make 2200, against 2199 reported free.
    platform::native::InstallLimits limits;
    std::string notice;
  } cases[] = {
      {"larger unpacked than allowed",
       {1999, {}},
       "The update could not be installed: the package unpacks to more than 1999 bytes"},
      {"no room for it and a tenth more",
       {std::uint64_t{2} << 30, [](const fs::path&) { return util::Result<std::uint64_t>(2199); }},
       "The update could not be installed: it needs 2200 bytes of free space beside " +
           app_folder().string() + ", and 2199 bytes are free"},
  };
  for (const Case& c : cases) {
    // Repeated for each row because a failed install uses up the pending update. The folder is not
    // rewritten, as neither row may change it.
    download(package);
    platform::native::TarballInstaller installer(layout(), c.limits);
    finish(install_update(app_, installer));
    EXPECT_EQ(notices(), (Notices{{"Update failed", c.notice}})) << c.what;
    EXPECT_EQ(testing::read_file(app_folder() / "bin/quillmark"), "old") << c.what;
    EXPECT_EQ(beside(), std::vector<std::string>{}) << c.what;
    // Both refusals come before the hand-over, so the name was not given up.
    EXPECT_FALSE(instance().released) << c.what;
  }
}

TEST_F(Install, TheProgramsChecksFirstRemoveWhatAnInterruptedInstallLeft) {
  auto installer = std::make_shared<platform::fake::FakeUpdateInstaller>();
  // Must be set before the loop starts, which finds the installer through the shared state.
  set_update_installer(shared_, installer);
  update_loop(app_);
  (void)qm::testing::run_until([&] { return installer->leftover_removals() != 0; }, 20s);
  EXPECT_EQ(installer->leftover_removals(), 1);
  EXPECT_EQ(server_.requests().size(), 0u) << "the first check waits its 20 s";
}

}  // namespace
}  // namespace qm::shell
