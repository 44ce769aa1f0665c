#include "platform/linux/tarball_installer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "package_maker.h"

namespace qm::platform::native {
namespace {

namespace fs = std::filesystem;
using testing::TarEntry;

// The program of a package: it writes its first argument's file, so a test sees it started.
const std::string kNewProgram = "#!/bin/sh\nprintf 'new copy started: %s\\n' \"$2\" > \"$1\"\n";

std::vector<TarEntry> good_package() {
  return {
      {"./", "dir", "", 0755},
      {"./.quillmark-bundle", "file", "bundle\n"},
      {"./bin/quillmark", "file", kNewProgram, 0755},
      {"./lib/libqm.so.1", "file", "library"},
      {"./lib/libqm.so", "symlink", "libqm.so.1"},
      {"./share/quillmark/version", "file", "1.5.0\n"},
  };
}

// An installed folder "app" beside which updates are unpacked.
class TarballInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_text(app_ / ".quillmark-bundle", "bundle\n");
    testing::write_text(app_ / "bin/quillmark", "#!/bin/sh\nexit 0\n");
    fs::permissions(app_ / "bin/quillmark", fs::perms::owner_all);
    testing::write_text(app_ / "share/quillmark/version", "1.4.3\n");
  }

  util::Status install(const std::vector<TarEntry>& entries) {
    return installer_.install(util::as_bytes(maker_.tarball("p" + std::to_string(++n_), entries)));
  }
  std::string installed_version() const {
    return testing::read_file(app_ / "share/quillmark/version");
  }
  // Everything beside the installed folder, apart from it.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_.path())) {
      if (e.path().filename() != "app") names.push_back(e.path().filename().string());
    }
    return names;
  }

  testing::PackageMaker maker_;
  testing::TempDir root_;
  fs::path app_ = root_.path() / "app";
  fs::path marker_ = root_.path() / "started.txt";
  TarballInstaller installer_{{app_, "bin/quillmark", {marker_.string(), "--autostart"}}};
  int n_ = 0;
};

TEST_F(TarballInstall, SwapsTheFolderAndStartsTheNewCopy) {
  ASSERT_TRUE(install(good_package()).ok());
  EXPECT_EQ(installed_version(), "1.5.0\n");
  EXPECT_EQ(fs::read_symlink(app_ / "lib/libqm.so"), "libqm.so.1");
  EXPECT_EQ(leftovers(), std::vector<std::string>{}) << "the old copy and the new folder are gone";

  ASSERT_TRUE(installer_.start_installed().ok());
  // The new copy runs on its own: wait until its line is written out in full.
  const std::string started = "new copy started: --autostart\n";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (testing::read_file(marker_) != started && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(testing::read_file(marker_), started);
}

TEST_F(TarballInstall, RefusedPackagesLeaveTheOldCopyAsItWas) {
  auto with = [](std::vector<TarEntry> extra) {
    auto entries = good_package();
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
  };
  auto without = [](const std::string& name) {
    auto entries = good_package();
    std::erase_if(entries, [&](const TarEntry& e) { return e.name == name; });
    return entries;
  };
  std::string corrupt = maker_.tarball("whole", good_package());
  corrupt.resize(corrupt.size() / 2);
  std::string flipped = maker_.tarball("whole", good_package());
  flipped[flipped.size() / 2] ^= 0x55;

  // Found by fuzzing: libarchive gives no error text for it.
  const auto silent_bytes = util::base64_decode(
      "H4sIAAAAAAAAA+3WSw6CMBSF4Y5dBSsofUC7HpwRUSKPRHdvAQeGAYZBwcf/"
      "TUooSW845VKZiuhU4PN8HIP5OF7r3GpljVPOhfveayuSPH5pQvRtVzRJIpq67paeezf/pWRalcfIe2B1/lr+WmVOk/"
      "8WpvwL2dbx1hjz935F/ka78P2boSyp4xU2IP9n/vFe9BCwy7KF/M0sf219yF/FKujVn+d/P+xdAfYk02N5+cT/P+e/"
      "TUz5X/uyqs5Fc4qyxvr+b2w4LtD/N3Cj/wMAAAAAAAAAAPyUB+QZACgAAA==");
  ASSERT_TRUE(silent_bytes);
  const std::string silent(silent_bytes->begin(), silent_bytes->end());

  struct Case {
    std::string what;
    std::string bytes;
    std::string error_part;
  } cases[] = {
      {"a name that climbs out", maker_.tarball("a", with({{"../evil", "file", "x"}})), "outside"},
      {"a climb inside a name", maker_.tarball("b", with({{"lib/../../evil", "file", "x"}})),
       "outside"},
      {"an absolute name",
       maker_.tarball("c", with({{(root_.path() / "evil").string(), "file", "x"}})), "outside"},
      {"a link out", maker_.tarball("d", with({{"lib/out", "symlink", "../../evil"}})), "outside"},
      {"an absolute link", maker_.tarball("e", with({{"lib/out", "symlink", "/etc/passwd"}})),
       "outside"},
      // Each link alone reads as inside; followed one after the other they lead out.
      {"links that lead out together",
       maker_.tarball("f",
                      with({{"a/b/up", "symlink", ".."}, {"a/b/x", "symlink", "up/../../.."}})),
       "outside"},
      {"a write through a link",
       maker_.tarball("g", with({{"through", "symlink", "."}, {"through/evil", "file", "x"}})),
       "not a folder"},
      {"a hard link", maker_.tarball("h", with({{"bin/again", "hardlink", "./bin/quillmark"}})),
       "hard link"},
      {"a fifo", maker_.tarball("i", with({{"bin/pipe", "fifo", ""}})), "not a file"},
      {"no program", maker_.tarball("j", without("./bin/quillmark")), "bin/quillmark"},
      {"no bundle marker", maker_.tarball("k", without("./.quillmark-bundle")),
       ".quillmark-bundle"},
      {"a truncated archive", corrupt, "archive"},
      {"a damaged archive", flipped, "archive"},
      {"no archive at all", "just some bytes", "archive"},
      {"a damaged archive without an error text", silent, "archive"},
  };
  for (const Case& c : cases) {
    const std::string error = installer_.install(util::as_bytes(c.bytes)).error();
    EXPECT_NE(error.find(c.error_part), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(error.rfind("The update could not be installed: ", 0), 0u) << c.what;
    EXPECT_EQ(installed_version(), "1.4.3\n") << c.what;
    EXPECT_EQ(testing::read_file(app_ / "bin/quillmark"), "#!/bin/sh\nexit 0\n") << c.what;
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.what;
    EXPECT_FALSE(fs::exists(root_.path() / "evil")) << c.what;
  }
  // The old copy still installs a good package afterwards.
  EXPECT_TRUE(install(good_package()).ok());
  EXPECT_EQ(installed_version(), "1.5.0\n");
}

TEST_F(TarballInstall, AFolderThatIsNotOurOwnIsNeverReplaced) {
  struct Case {
    std::string what;
    std::function<void()> change;
    std::string error_part;
  } cases[] = {
      {"no bundle marker", [&] { fs::remove(app_ / ".quillmark-bundle"); }, "cannot update itself"},
      {"another program beside ours", [&] { testing::write_text(app_ / "bin/other-tool", "x"); },
       "holds bin/other-tool"},
      {"another program's data", [&] { fs::create_directories(app_ / "share/other"); },
       "holds share/other"},
      {"a file of its own at the top", [&] { testing::write_text(app_ / "notes.txt", "x"); },
       "holds notes.txt"},
  };
  for (const Case& c : cases) {
    fs::remove_all(app_);
    SetUp();
    c.change();
    const std::string error = install(good_package()).error();
    EXPECT_NE(error.find(c.error_part), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(installed_version(), "1.4.3\n") << c.what;
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.what;
  }
}

}  // namespace
}  // namespace qm::platform::native

namespace qm::platform::native {
namespace {

TEST(RunningInstaller, AProgramOutsideAnInstalledFolderCannotUpdateItself) {
  // Test programs run from the build folder, never from an installed bin/ folder.
  auto installer = running_installer({"--x"});
  const std::string package = "irrelevant";
  for (const std::string& error : {installer->install(util::as_bytes(package)).error(),
                                   installer->start_installed().error()}) {
    EXPECT_EQ(error,
              "This copy of Quillmark cannot update itself: the running program is not installed "
              "in a folder of its own");
  }
}

}  // namespace
}  // namespace qm::platform::native
