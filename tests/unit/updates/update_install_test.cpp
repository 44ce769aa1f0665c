#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/fake/fake_update_installer.h"
#include "platform/linux/tarball_installer.h"
#include "update_fixture.h"

namespace qm::shell {
namespace {

namespace fs = std::filesystem;

class Install : public Updates {
 protected:
  void download(const std::string& package = kPackage) {
    serve_update("1.5.0", "trusted", package);
    check_for_updates_manual(app_, config_).get();
    ASSERT_EQ(pending_version(), "1.5.0");
    forget_notices();
  }
  platform::fake::EventLoop& loop() { return facilities_.window_side.loop; }
  platform::fake::FakeUpdateInstaller installer_;
};

TEST_F(Install, InstallsWhatWasVerifiedThenRestartsThroughTheLoop) {
  download();
  install_update(app_, installer_).get();
  const std::vector<std::uint8_t> bytes(kPackage.begin(), kPackage.end());
  EXPECT_EQ(installer_.installed(), std::vector<std::vector<std::uint8_t>>{bytes});
  EXPECT_FALSE(facilities_.single_instance.released) << "nothing before the UI thread runs";
  loop().run_pending();
  EXPECT_TRUE(facilities_.single_instance.released);
  EXPECT_EQ(installer_.starts(), 1);
  EXPECT_EQ(loop().quit_code(), 0);
  EXPECT_EQ(pending_version(), std::nullopt);
  EXPECT_EQ(notices().size(), 0u);
}

TEST_F(Install, AFailureIsShownAndTheUpdateIsGone) {
  struct Case {
    std::string what;
    std::string install_error, start_error;
    bool released;
  } cases[] = {
      {"the install fails", "disk full", "", false},
      {"the new copy does not start", "", "cannot start", true},
  };
  for (const Case& c : cases) {
    platform::fake::FakeUpdateInstaller installer;
    installer.fail_install(c.install_error);
    installer.fail_start(c.start_error);
    facilities_.single_instance.released = false;
    download();
    install_update(app_, installer).get();
    loop().run_pending();
    EXPECT_EQ(notices(), (std::vector<std::pair<std::string, std::string>>{
                             {"Update failed", c.install_error + c.start_error}}))
        << c.what;
    EXPECT_EQ(facilities_.single_instance.released, c.released) << c.what;
    EXPECT_EQ(loop().quit_code(), std::nullopt) << c.what;
    EXPECT_EQ(install_item().text, "Restart to update (1.5.0)") << c.what;
    EXPECT_TRUE(install_item().enabled) << c.what;
    // A second choice of the item does nothing until a check downloads the update again.
    install_update(app_, installer).get();
    loop().run_pending();
    EXPECT_EQ(installer.installed().size(), 1u) << c.what;
    EXPECT_EQ(notices().size(), 1u) << c.what;
  }
}

TEST_F(Install, ADownloadedPackageReplacesTheProgramAndStartsIt) {
  testing::TempDir root;
  const fs::path app = root.path() / "app", marker = root.path() / "started.txt";
  testing::write_text(app / ".quillmark-bundle", "");
  testing::write_text(app / "bin/quillmark", "old");
  fs::permissions(app / "bin/quillmark", fs::perms::owner_all);
  const std::string package = maker_.tarball(
      "quillmark-1.5.0", {{".quillmark-bundle", "file", ""},
                          {"bin/quillmark", "file", "#!/bin/sh\necho \"$2\" > \"$1\"\n", 0755}});
  download(package);

  platform::native::TarballInstaller installer({app, "bin/quillmark", {marker.string(), "again"}});
  install_update(app_, installer).get();
  loop().run_pending();
  EXPECT_EQ(notices().size(), 0u);
  EXPECT_EQ(loop().quit_code(), 0);
  EXPECT_TRUE(facilities_.single_instance.released);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (testing::read_file(marker) != "again\n" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(testing::read_file(marker), "again\n");
}

}  // namespace
}  // namespace qm::shell
