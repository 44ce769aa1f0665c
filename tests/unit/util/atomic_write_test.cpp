/*
 * Exercises atomic_write on real files: new content goes into a temporary beside the target, which
 * is then renamed onto it. The tests judge this from outside, by the folder's sorted listing,
 * inotify events, mode bits and links, so a leftover temporary or a write in place shows up.
 * Failures are told apart by the system error's text. The fault hook and the list it fills outlive
 * a test, so the one using them clears the list first and unsets the hook again.
 */
#include "util/atomic_write.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>

#include "support/test_files.h"

namespace qm::util {
namespace {

namespace fs = std::filesystem;

using qm::testing::read_file;

class AtomicWrite : public ::testing::Test {
 protected:
  static void put(const fs::path& p, std::string_view text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    // The iterator gives entries in no fixed order, hence the sort, and includes names starting
    // with a dot, so a forgotten temporary is seen.
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  static mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  // Has to stay above dir_: members are initialised in declaration order, and dir_ is bound from
  // this object.
  qm::testing::TempDir temp_;
  const fs::path& dir_ = temp_.path();
};

TEST_F(AtomicWrite, CreatesThroughAnExclusiveTemporaryAndLeavesNothingElse) {
  const int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(in, 0);
  // Added before the write, since inotify reports only what happens once the watch exists.
  // IN_MOVED_TO is left out, so a rename inside the folder gives one event.
  ASSERT_GE(::inotify_add_watch(in, dir_.c_str(), IN_CREATE | IN_MOVED_FROM), 0);

  const std::string bytes("a\0b\n", 4);
  ASSERT_TRUE(atomic_write(dir_ / "state.json", bytes));
  EXPECT_EQ(read_file(dir_ / "state.json"), bytes);
  EXPECT_EQ(names(), std::vector<std::string>{"state.json"});

  // The only file created was the temporary, and it is what was renamed onto the target.
  alignas(inotify_event) char buf[4096];
  const ssize_t n = ::read(in, buf, sizeof buf);
  ::close(in);
  ASSERT_GT(n, 0);
  std::vector<std::pair<uint32_t, std::string>> events;
  // Events differ in size: a fixed header, then ev->len bytes of name with its padding. The
  // 28-character temporary name is padded to 32 bytes, so with the 16-byte header the next event
  // starts 48 bytes on.
  for (char* p = buf; p < buf + n;) {
    auto* ev = reinterpret_cast<inotify_event*>(p);
    events.emplace_back(ev->mask, ev->len ? ev->name : "");
    p += sizeof(inotify_event) + ev->len;
  }
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, uint32_t{IN_CREATE});
  EXPECT_TRUE(
      std::regex_match(events[0].second, std::regex(R"(\.~state\.json\.qm-[0-9a-f]{8}\.tmp)")))
      << events[0].second;
  EXPECT_EQ(events[1], std::make_pair(uint32_t{IN_MOVED_FROM}, events[0].second));
}

TEST_F(AtomicWrite, ReplacesContentAndKeepsPermissionBits) {
  const auto target = dir_ / "doc.docx";
  put(target, "old content that is longer");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_TRUE(atomic_write(target, std::string_view("new")));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(mode_of(target), 0640u);

  // A new file gets the usual mode for new files.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  ASSERT_TRUE(atomic_write(dir_ / "fresh", std::string_view("x")));
  EXPECT_EQ(mode_of(dir_ / "fresh"), 0666u & ~mask);
}

TEST_F(AtomicWrite, LeavesAReadOnlyTargetUnwritten) {
  const auto target = dir_ / "locked.txt";
  put(target, "keep me");
  // Renaming onto a name needs write permission on the folder, not on the file there, so a bare
  // rename would replace this target. The refusal has to come from looking at the target's own
  // permissions.
  ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
  const auto r = atomic_write(target, std::string_view("lost?"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Permission denied");
  EXPECT_EQ(read_file(target), "keep me");
  EXPECT_EQ(names(), std::vector<std::string>{"locked.txt"});
}

TEST_F(AtomicWrite, FailuresRemoveTheTemporaryAndReportTheSystemError) {
  // Renaming a file over a folder fails after the temporary was written.
  fs::create_directory(dir_ / "taken");
  put(dir_ / "taken" / "inside", "x");
  auto r = atomic_write(dir_ / "taken", std::string_view("data"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Is a directory");
  EXPECT_EQ(names(), std::vector<std::string>{"taken"});

  // Fails earlier than the case above: with no parent folder, the temporary itself cannot be
  // created. The listing shows that the folder was not made either.
  r = atomic_write(dir_ / "missing" / "file", std::string_view("data"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory");
  EXPECT_EQ(names(), std::vector<std::string>{"taken"});
}

// A link is refused, dangling or not, and neither it nor what it leads to changes; the other name
// of a hard link keeps the old content.
TEST_F(AtomicWrite, NeverWritesThroughALink) {
  put(dir_ / "real.txt", "old");
  fs::create_symlink("real.txt", dir_ / "link.txt");
  fs::create_symlink("nowhere.txt", dir_ / "dangling.txt");
  for (const char* name : {"link.txt", "dangling.txt"}) {
    const auto r = atomic_write(dir_ / name, std::string_view("new"));
    ASSERT_FALSE(r) << name;
    // The text of ELOOP, which Linux also gives when a path opened with O_NOFOLLOW ends in a
    // single symbolic link, not just for a loop.
    EXPECT_EQ(r.error(), "Too many levels of symbolic links") << name;
    EXPECT_TRUE(fs::is_symlink(dir_ / name)) << name;
  }
  EXPECT_EQ(read_file(dir_ / "real.txt"), "old");
  EXPECT_EQ(names(), (std::vector<std::string>{"dangling.txt", "link.txt", "real.txt"}));

  // Both names share one inode until the rename gives real.txt a new one. A write in place would
  // show "new" under both names.
  fs::create_hard_link(dir_ / "real.txt", dir_ / "other-name.txt");
  ASSERT_TRUE(atomic_write(dir_ / "real.txt", std::string_view("new")));
  EXPECT_EQ(read_file(dir_ / "real.txt"), "new");
  EXPECT_EQ(read_file(dir_ / "other-name.txt"), "old");
}

// Only the temporaries of the named file go; look-alikes, other files' temporaries and folders
// stay.
TEST_F(AtomicWrite, StaleTemporariesOfOneFileAreRemoved) {
  const std::vector<std::string> stale = {".~state.json.qm-0123abcd.tmp",
                                          ".~state.json.qm-ffffffff.tmp"};
  // Each name misses the pattern in its own way: another target, capital digits, three digits
  // instead of eight, a suffix, the target itself, no leading ".~".
  const std::vector<std::string> kept = {".~other.json.qm-0123abcd.tmp",
                                         ".~state.json.qm-0123ABCD.tmp",
                                         ".~state.json.qm-123.tmp",
                                         ".~state.json.qm-0123abcd.tmp.bak",
                                         "state.json",
                                         "state.json.qm-0123abcd.tmp"};
  for (const auto& n : stale) put(dir_ / n, "partial");
  for (const auto& n : kept) put(dir_ / n, "x");
  // The name fits the pattern in full, so being a folder is what keeps it.
  fs::create_directory(dir_ / ".~state.json.qm-aaaaaaaa.tmp");
  remove_stale_temporaries(dir_ / "state.json");
  std::vector<std::string> want = kept;
  want.push_back(".~state.json.qm-aaaaaaaa.tmp");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names(), want);
  // A missing folder is no error.
  remove_stale_temporaries(dir_ / "missing" / "state.json");
}

// What the hook sees at each stage: the old content with the temporary beside it, then the new
// content alone. A test that ends its process there stops between two files exactly.
std::vector<std::string> seen_at_stages;
// Installed as a plain function, which can capture nothing, so it reports through seen_at_stages.
// "before old 2" means the target still read "old" with two entries in the folder.
void note_stage(const fs::path& target, WriteStage stage) {
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(target.parent_path())) ++files;
  seen_at_stages.push_back(std::string(stage == WriteStage::before_rename ? "before " : "after ") +
                           read_file(target) + " " + std::to_string(files));
}

TEST_F(AtomicWrite, TheFaultHookSeesEachSideOfTheRename) {
  put(dir_ / "state.json", "old");
  seen_at_stages.clear();
  set_atomic_write_fault(&note_stage);
  ASSERT_TRUE(atomic_write(dir_ / "state.json", std::string_view("new")));
  set_atomic_write_fault(nullptr);
  // Written with the hook unset, so the list must still hold just the first write's two entries.
  ASSERT_TRUE(atomic_write(dir_ / "state.json", std::string_view("newer")));
  EXPECT_EQ(seen_at_stages, (std::vector<std::string>{"before old 2", "after new 1"}));
}

TEST(AtomicWriteNames, TemporariesOfAnyTargetAreKnownByName) {
  const std::vector<std::pair<std::string, bool>> names = {
      {".~Plan.docx.qm-0123abcd.tmp", true},
      {"/some/folder/.~a.b.qm-ffffffff.tmp", true},
      {".~.qm-00000000.tmp", false},  // no target name
      {".~Plan.docx.qm-0123ABCD.tmp", false},
      {".~Plan.docx.qm-0123abc.tmp", false},
      {".~Plan.docx.qm-0123abcd.tmp.bak", false},
      {"Plan.docx.qm-0123abcd.tmp", false},
      {".~lock.Plan.docx#", false},
      {"Plan.docx", false},
  };
  for (const auto& [name, temporary] : names) {
    EXPECT_EQ(is_atomic_write_temporary(name), temporary) << name;
  }
}

}  // namespace
}  // namespace qm::util
