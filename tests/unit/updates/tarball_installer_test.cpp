/*
 * Runs the installer on a real folder in a temporary directory and judges it by what is then on
 * disk. A package goes from a list of tar entries through the package maker to bytes, which
 * install() unpacks beside the program folder and swaps in, setting the previous copy aside. After
 * that start_installed() runs the new copy, and either commit() drops the old one or roll_back()
 * restores it. The tests check the version file to see which copy is in place, and the names
 * beside the folder to see what was left. Loops that reuse the folder need version 1.4.3 back in
 * place before each round.
 */
#include "platform/linux/tarball_installer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "package_maker.h"
#include "support/run_until.h"

namespace qm::platform::native {
namespace {

namespace fs = std::filesystem;
using testing::TarEntry;

// The program of a package: it writes its first argument's file, so a test sees it started.
const std::string kNewProgram = "#!/bin/sh\nprintf 'new copy started: %s\\n' \"$2\" > \"$1\"\n";

// The order matters: tests reach the program by position, as entry 2, to replace or drop it. The
// names matter too, as other tests remove an entry by its exact text, "./" included.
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
  // Tests also call this by hand to rebuild the folder between rounds. It only writes its own four
  // paths and removes nothing, so they clear the old folder first. The version 1.4.3 and the short
  // program text are what later checks recognise the old copy by.
  void SetUp() override {
    testing::write_text(app_ / ".quillmark-bundle", "bundle\n");
    testing::write_text(app_ / "bin/quillmark", "#!/bin/sh\nexit 0\n");
    fs::permissions(app_ / "bin/quillmark", fs::perms::owner_all);
    testing::write_text(app_ / "share/quillmark/version", "1.4.3\n");
  }

  // The counter gives each archive a name of its own, p1, p2 and so on, in the package maker's
  // folder.
  util::Status install(const std::vector<TarEntry>& entries) {
    return installer_.install(util::as_bytes(maker_.tarball("p" + std::to_string(++n_), entries)));
  }
  std::string installed_version() const {
    return testing::read_file(app_ / "share/quillmark/version");
  }
  // Everything beside the installed folder, apart from it.
  std::vector<std::string> leftovers() const {
    // Directory order is unspecified, so a caller that expects several names has to sort them. The
    // started.txt file would be listed here too once a new copy has written it.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_.path())) {
      if (e.path().filename() != "app") names.push_back(e.path().filename().string());
    }
    return names;
  }

  // Has a temporary folder apart from root_, so the archives and their spec files never show up in
  // leftovers().
  testing::PackageMaker maker_;
  // Members are initialised in the order they are declared: app_ and marker_ are built from this
  // path, and installer_ from both of them, so the order must stay.
  testing::TempDir root_;
  fs::path app_ = root_.path() / "app";
  fs::path marker_ = root_.path() / "started.txt";
  // The two arguments reach the started program as $1, the file it writes, and $2, the word it
  // prints there.
  TarballInstaller installer_{{app_, "bin/quillmark", {marker_.string(), "--autostart"}}};
  int n_ = 0;
};

TEST_F(TarballInstall, SwapsTheFolderAndStartsTheNewCopy) {
  ASSERT_TRUE(install(good_package()).ok());
  EXPECT_EQ(installed_version(), "1.5.0\n");
  EXPECT_EQ(fs::read_symlink(app_ / "lib/libqm.so"), "libqm.so.1");
  // The previous copy waits beside it until the new one is known to run.
  ASSERT_EQ(leftovers().size(), 1u);
  const fs::path aside = root_.path() / leftovers()[0];
  // rfind with position 0 can only match at the start, so this tests for a prefix.
  EXPECT_EQ(aside.filename().string().rfind(".app.update-", 0), 0u) << aside;
  EXPECT_EQ(testing::read_file(aside / "copy/share/quillmark/version"), "1.4.3\n");

  ASSERT_TRUE(installer_.start_installed().ok());
  // The new copy runs on its own: wait until its line is written out in full.
  const std::string started = "new copy started: --autostart\n";
  (void)qm::testing::run_until([&] { return testing::read_file(marker_) == started; },
                               std::chrono::seconds(20));
  // The wait's own result is dropped because this comparison fails with the actual text if time
  // ran out. The whole line is compared since the shell creates the file before printf fills it,
  // so mere existence would prove too little.
  EXPECT_EQ(testing::read_file(marker_), started);
  // Until this call the previous copy is still there to go back to; afterwards roll_back() would
  // have nothing to restore.
  installer_.commit();
  EXPECT_FALSE(fs::exists(aside)) << "the previous copy is gone";
  EXPECT_EQ(installed_version(), "1.5.0\n");
}

// One installer goes through all three cases, so each roll back must also leave it ready for the
// next install. A shell that ignores SIGTERM passes that on to its sleep, so ending the third
// program takes a signal that cannot be ignored.
TEST_F(TarballInstall, ARollBackPutsThePreviousCopyBackAndEndsTheNewOne) {
  struct Case {
    std::string what;
    std::string program;
  } cases[] = {
      {"a copy that ends at once", "#!/bin/sh\nexit 3\n"},
      {"a copy that hangs", "#!/bin/sh\nexec sleep 600\n"},
      {"a copy that ignores SIGTERM", "#!/bin/sh\ntrap '' TERM\nwhile :; do sleep 1; done\n"},
  };
  // Nothing has been installed yet, so this must be an error that leaves the folder alone.
  EXPECT_EQ(installer_.roll_back().error(), "there is no previous copy to put back");
  for (const Case& c : cases) {
    auto entries = good_package();
    entries[2].data = c.program;
    ASSERT_TRUE(install(entries).ok()) << c.what;
    ASSERT_TRUE(installer_.start_installed().ok()) << c.what;
    ASSERT_TRUE(installer_.roll_back().ok()) << c.what;
    EXPECT_FALSE(installer_.installed_running()) << c.what;
    EXPECT_EQ(installed_version(), "1.4.3\n") << c.what;
    EXPECT_EQ(testing::read_file(app_ / "bin/quillmark"), "#!/bin/sh\nexit 0\n") << c.what;
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.what;
  }
}

// What an install killed at some moment leaves beside the program, set up by hand.
TEST_F(TarballInstall, LeftoversOfAnInterruptedInstallAreRemovedWhenTheyAreOurs) {
  const fs::path root = root_.path();
  // Declared outside make() so that the lock taken there is still held while the clean-up runs.
  Fd busy;
  auto make = [&] {
    for (const auto& e : fs::directory_iterator(root)) {
      if (e.path().filename() != "app") fs::remove_all(e.path());
    }
    // Killed while unpacking: the marker, part of the copy.
    testing::write_text(root / ".app.update-Ab12Cd/.quillmark-bundle", "x");
    testing::write_text(root / ".app.update-Ab12Cd/copy/bin/quillmark", "half");
    // Killed after the swap: the previous copy.
    testing::write_text(root / ".app.update-Ef34Gh/.quillmark-bundle", "x");
    testing::write_text(root / ".app.update-Ef34Gh/copy/.quillmark-bundle", "bundle\n");
    testing::write_text(root / ".app.update-Ef34Gh/copy/share/quillmark/version", "1.4.3\n");
    // Killed before the marker was written.
    fs::create_directories(root / ".app.update-Ij56Kl");
    // Not ours, or not to be touched.
    testing::write_text(root / ".app.update-Mn78Op/notes.txt", "someone's");
    // Carries the marker but not the .app.update- name, so the marker alone must not be enough for
    // removal.
    testing::write_text(root / "other/.quillmark-bundle", "x");
    testing::write_text(root / "target/.quillmark-bundle", "x");
    // Name and marker both fit when the link is followed. The link has to stay, and the folder it
    // points to must not be emptied through it.
    fs::create_directory_symlink(root / "target", root / ".app.update-Qr90St");
    testing::write_text(root / ".app.update-Uv12Wx", "a file");
    // An install that is still going on holds the lock of its marker.
    testing::write_text(root / ".app.update-Yz34Ab/.quillmark-bundle", "x");
    busy = Fd(::open((root / ".app.update-Yz34Ab/.quillmark-bundle").c_str(), O_RDONLY));
    // A flock lock belongs to the open file, not to the process, so another open of the marker
    // conflicts with it even though the test and the installer share one process.
    ASSERT_EQ(::flock(busy.get(), LOCK_EX), 0);
  };
  // Written in sorted order, dot names first, to match the sorted list it is compared with.
  const std::vector<std::string> kept = {".app.update-Mn78Op",
                                         ".app.update-Qr90St",
                                         ".app.update-Uv12Wx",
                                         ".app.update-Yz34Ab",
                                         "other",
                                         "target"};
  auto sorted = [](std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  };
  make();
  installer_.remove_leftovers();
  EXPECT_EQ(sorted(leftovers()), kept) << "at the start";
  EXPECT_TRUE(fs::exists(root / "target/.quillmark-bundle"));

  make();
  auto failing = good_package();
  failing.erase(failing.begin() + 2);  // no program: refused after the clean-up
  // The list must equal kept exactly, so the refused install has to remove its own unpacking
  // folder as well as the older leftovers.
  EXPECT_FALSE(install(failing).ok());
  EXPECT_EQ(sorted(leftovers()), kept) << "before an install";
  EXPECT_EQ(installed_version(), "1.4.3\n");
}

// An install killed at any moment leaves the old or the new copy in place, whole, and nothing
// beside it after the next start's clean-up.
TEST_F(TarballInstall, AKilledInstallLeavesOneWholeCopyAndNothingThatStays) {
  // Two files of 4 MiB each of pseudo-random bytes, which gzip can hardly shrink, so that
  // unpacking takes long enough for kills to land inside it. Each byte is the top one of a 32-bit
  // value that wraps on overflow: the first step from 12345 gives 3554416254, whose top byte is
  // 211.
  std::string noise(4 << 20, '\0');
  std::uint32_t x = 12345;
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  auto entries = good_package();
  entries.push_back({"./lib/data.bin", "file", noise});
  entries.push_back({"./lib/data2.bin", "file", noise});
  const std::string package = maker_.tarball("big", entries);

  // How long one install takes here, to spread the kills over it.
  const auto begun = std::chrono::steady_clock::now();
  ASSERT_TRUE(installer_.install(util::as_bytes(package)).ok());
  const auto took = std::chrono::steady_clock::now() - begun;
  std::set<std::string> seen;
  constexpr int kTrials = 16;
  // Seventeen rounds: round 0 kills without delay, round 8 after half the measured time, round 15
  // after fifteen sixteenths of it. Round 16 waits for the child's second byte instead, so the
  // swap is certain to have happened.
  for (int i = 0; i <= kTrials; ++i) {
    // Wipes the new copy and the previous one set aside by the round before, or by the timed
    // install.
    fs::remove_all(root_.path());
    fs::create_directories(root_.path());
    SetUp();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child works with its own installer, so the parent's installer_ learns nothing of this
      // install and must clean up from what is on disk, as after a restart.
      TarballInstaller installer({app_, "bin/quillmark", {}});
      ::close(ready[0]);
      (void)!::write(ready[1], "r", 1);
      (void)installer.install(util::as_bytes(package));
      (void)!::write(ready[1], "d", 1);
      ::pause();  // the swap happened; the kill comes before any commit
      ::_exit(0);
    }
    ::close(ready[1]);
    // The first byte arrives just before the install begins, so the delay does not include the
    // fork. The parent has closed its write end, so a child that dies early ends the read instead
    // of blocking it.
    char byte = 0;
    (void)!::read(ready[0], &byte, 1);
    if (i < kTrials) {
      std::this_thread::sleep_for(took * i / kTrials);
    } else {
      (void)!::read(ready[0], &byte, 1);  // the last kill comes once the install has ended
    }
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    const std::string version = installed_version();
    EXPECT_TRUE(version == "1.4.3\n" || version == "1.5.0\n") << i << ": " << version;
    EXPECT_TRUE(fs::exists(app_ / "bin/quillmark")) << i;
    EXPECT_TRUE(fs::exists(app_ / ".quillmark-bundle")) << i;
    if (i == kTrials) {
      EXPECT_EQ(version, "1.5.0\n") << "killed after the install";
    }
    seen.insert(version);
    // The child has been waited for by now, so any lock it held on its marker is gone and its
    // folder counts as abandoned.
    installer_.remove_leftovers();
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << i;
  }
  // The last round always adds 1.5.0, so this asks that at least one kill came early enough to
  // leave 1.4.3.
  EXPECT_EQ(seen.size(), 2u) << "kills before and after the swap";
}

TEST_F(TarballInstall, APackageIsMeasuredBeforeAnythingIsWritten) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  std::uint64_t size = 1000;  // the good package's own files and a file of 1000 bytes
  // Only files count, not the folder or the link: 7 + 54 + 7 + 6 = 74 bytes, so size becomes 1074.
  for (const TarEntry& e : good_package()) size += e.kind == "file" ? e.data.size() : 0;
  const TarEntry thousand{"lib/a", "file", std::string(1000, 'a')};
  struct Case {
    std::string what;
    std::vector<TarEntry> extra;
    // These stand in for the installer's limit and the disk's free space. With size 1074 a limit
    // of 1074 passes and 1073 is refused. The space needed is a tenth more in whole numbers, 1074
    // + 107 = 1181, so 1181 free bytes are enough and 1180 are not.
    std::uint64_t limit, free_bytes;
    std::string error;  // empty: installed
  } cases[] = {
      // Refused at the head that passes the limit: the data it announces is never looked for.
      {"more than 2 GiB in one file",
       {{"lib/huge", "claim", std::to_string(2 * kGiB + 1)}},
       2 * kGiB,
       100 * kGiB,
       "the package unpacks to more than 2 GiB"},
      {"more than 2 GiB in all",
       {thousand, {"lib/huge", "claim", std::to_string(2 * kGiB - size + 1)}},
       2 * kGiB,
       100 * kGiB,
       "the package unpacks to more than 2 GiB"},
      {"just the limit", {thousand}, size, 100 * kGiB, ""},
      {"a byte over the limit",
       {thousand},
       size - 1,
       100 * kGiB,
       "the package unpacks to more than " + std::to_string(size - 1) + " bytes"},
      {"a tenth more is free", {thousand}, 2 * kGiB, size + size / 10, ""},
      {"a byte less is free",
       {thousand},
       2 * kGiB,
       size + size / 10 - 1,
       "it needs " + std::to_string(size + size / 10) + " bytes of free space beside " +
           app_.string() + ", and " + std::to_string(size + size / 10 - 1) + " bytes are free"},
  };
  for (const Case& c : cases) {
    auto entries = good_package();
    entries.insert(entries.end(), c.extra.begin(), c.extra.end());
    std::vector<fs::path> asked;
    TarballInstaller installer({app_, "bin/quillmark", {}},
                               {c.limit, [&](const fs::path& where) {
                                  // Records each question, so the test can tell both where free
                                  // space was asked for and that it was asked no more than once.
                                  asked.push_back(where);
                                  return util::Result<std::uint64_t>(c.free_bytes);
                                }});
    const auto result =
        installer.install(util::as_bytes(maker_.tarball("m" + std::to_string(++n_), entries)));
    if (c.error.empty()) {
      EXPECT_TRUE(result.ok()) << c.what << ": " << result.error();
      EXPECT_EQ(installed_version(), "1.5.0\n") << c.what;
      // Puts 1.4.3 back, so the checks below hold for accepted packages too and the next case
      // starts from the same folder.
      EXPECT_TRUE(installer.roll_back().ok()) << c.what;
    } else {
      EXPECT_EQ(result.error(), "The update could not be installed: " + c.error) << c.what;
    }
    EXPECT_EQ(installed_version(), "1.4.3\n") << c.what;
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.what;
    // Free space is asked where the copy goes, once the size is known to be allowed.
    const bool too_large = c.error.find("unpacks") != std::string::npos;
    // The path is the parent of the program folder, where the copy is unpacked. A package over the
    // limit must be refused before the question is put at all.
    EXPECT_EQ(asked, too_large ? std::vector<fs::path>{} : std::vector<fs::path>{root_.path()})
        << c.what;
  }
}

TEST_F(TarballInstall, RefusedPackagesLeaveTheOldCopyAsItWas) {
  // Extra entries go last, so the installer has already met a complete good package when it
  // reaches the bad one and must undo that work.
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
  // Half the bytes keep a valid beginning, so the fault shows only while unpacking.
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

  // In the case of two links, a/b/x read as text is a/b/up/../../.., which ends at the top of the
  // package. Followed on disk, up already leads to a, so the three steps up from there end two
  // levels above the top.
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
    // Every refusal has to carry the common opening, even when the archive library supplies no
    // text of its own.
    EXPECT_EQ(error.rfind("The update could not be installed: ", 0), 0u) << c.what;
    EXPECT_EQ(installed_version(), "1.4.3\n") << c.what;
    EXPECT_EQ(testing::read_file(app_ / "bin/quillmark"), "#!/bin/sh\nexit 0\n") << c.what;
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.what;
    // The absolute name in the cases above points at exactly this path.
    EXPECT_FALSE(fs::exists(root_.path() / "evil")) << c.what;
  }
  // The old copy still installs a good package afterwards.
  EXPECT_TRUE(install(good_package()).ok());
  EXPECT_EQ(installed_version(), "1.5.0\n");
}

TEST_F(TarballInstall, AFolderThatIsNotOurOwnIsNeverReplaced) {
  struct Case {
    std::string what;
    // Alters the freshly rebuilt folder just before the install; the package itself is good, so a
    // refusal can only come from the folder.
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
    // SetUp() would not remove a stray file from the case before, which would then be refused for
    // the wrong reason.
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
  // Not an archive, yet the expected error speaks only of where the program runs: the location is
  // judged before the package is.
  const std::string package = "irrelevant";
  for (const std::string& error : {installer->install(util::as_bytes(package)).error(),
                                   installer->start_installed().error()}) {
    // Both calls must give the same full text; the installer object exists even here and reports
    // the reason when it is used.
    EXPECT_EQ(error,
              "This copy of Quillmark cannot update itself: the running program is not installed "
              "in a folder of its own");
  }
}

}  // namespace
}  // namespace qm::platform::native
