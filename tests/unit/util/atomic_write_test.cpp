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
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  static mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  qm::testing::TempDir temp_;
  const fs::path& dir_ = temp_.path();
};

TEST_F(AtomicWrite, CreatesThroughAnExclusiveTemporaryAndLeavesNothingElse) {
  const int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(in, 0);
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

  r = atomic_write(dir_ / "missing" / "file", std::string_view("data"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory");
  EXPECT_EQ(names(), std::vector<std::string>{"taken"});
}

TEST_F(AtomicWrite, WritesThroughASymbolicLink) {
  put(dir_ / "real.txt", "old");
  fs::create_symlink("real.txt", dir_ / "link.txt");
  ASSERT_TRUE(atomic_write(dir_ / "link.txt", std::string_view("new")));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
  EXPECT_EQ(read_file(dir_ / "real.txt"), "new");
  EXPECT_EQ(names(), (std::vector<std::string>{"link.txt", "real.txt"}));
}

}  // namespace
}  // namespace qm::util
