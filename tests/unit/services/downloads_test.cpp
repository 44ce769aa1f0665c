#include "services/downloads/downloads.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "config/app_context.h"
#include "platform/fake/fake_facilities.h"
#include "util/worker_pool.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;
using platform::fake::OpenRequest;

// A private folder, removed afterwards.
class DownloadsDir : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
  const fs::path dir = fs::temp_directory_path() / ("qm-dl-" + std::to_string(::getpid()));
};

const std::string kCjk = "\xE4\xB8\xAD";        // three bytes
const std::string kEmoji = "\xF0\x9F\x93\x84";  // four bytes

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Downloads, SafeNamesFromTheServer) {
  struct Case {
    std::string proposed, name;
  };
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../.bashrc", ".bashrc"},
      {"/etc/passwd", "passwd"},
      {"a\\b\\c.txt", "c.txt"},
      {"..", "download"},
      {".", "download"},
      {"", "download"},
      {"dir/", "download"},
      {"na\x01me\n.txt", "name.txt"},
      // Long names lose the end of their stem, between characters, and keep the extension.
      {std::string(300, 'x') + ".pdf", std::string(196, 'x') + ".pdf"},
      {repeat(kCjk, 83) + ".pdf", repeat(kCjk, 80) + ".pdf"},
      {repeat(kEmoji, 70) + ".txt", repeat(kEmoji, 60) + ".txt"},
      {"r\xC3\xA9" + repeat(kCjk, 90) + ".tar.gz", "r\xC3\xA9" + repeat(kCjk, 79) + ".gz"},
      // An "extension" that leaves no room is part of the name.
      {"a." + std::string(300, 'x'), "a." + std::string(198, 'x')},
      {"." + repeat(kCjk, 90), "." + repeat(kCjk, 81)},
  };
  for (const Case& c : cases) EXPECT_EQ(safe_download_name(c.proposed), c.name) << c.proposed;
}

// The engine's temporary beside every name a download may get fits the file system's limit.
TEST_F(DownloadsDir, LongNamesLeaveRoomForTheEnginesTemporary) {
  const std::string name = safe_download_name(repeat(kCjk, 83) + ".pdf");
  ASSERT_EQ(name.size(), 244u);
  std::ofstream(dir / name) << "x";
  const fs::path second = unique_download_path(dir / name).value();
  EXPECT_EQ(second.filename(), repeat(kCjk, 78) + " (1).pdf");
  for (const fs::path& p : {dir / name, second}) {
    std::ofstream partial(p.string() + ".wkdownload");
    EXPECT_TRUE(partial.good()) << p.filename();
  }
}

TEST_F(DownloadsDir, UniquePath) {
  EXPECT_EQ(unique_download_path(dir / "report.pdf"), dir / "report.pdf");
  std::ofstream(dir / "report.pdf") << "x";
  std::ofstream(dir / "data") << "x";
  EXPECT_EQ(unique_download_path(dir / "report.pdf"), dir / "report (1).pdf");
  std::ofstream(dir / "report (1).pdf") << "x";
  EXPECT_EQ(unique_download_path(dir / "report.pdf"), dir / "report (2).pdf");
  EXPECT_EQ(unique_download_path(dir / "data"), dir / "data (1)");
  // A dangling link is taken too: nothing is written through it.
  fs::create_symlink(dir / "nowhere", dir / "link.txt");
  EXPECT_EQ(unique_download_path(dir / "link.txt"), dir / "link (1).txt");
}

// The desktop's folder wins; without one, "Downloads" in the home folder; without an absolute
// home, none at all, whatever the desktop says.
TEST(Downloads, FolderFromThePlatformLookupElseHome) {
  struct Case {
    std::string home;
    std::optional<fs::path> desktop, folder;
  };
  const Case cases[] = {
      {"/home/ann", fs::path("/data/Fetched"), fs::path("/data/Fetched")},
      {"/home/ann", std::nullopt, fs::path("/home/ann/Downloads")},
      {"", fs::path("/data/Fetched"), std::nullopt},
      {"home/ann", fs::path("/data/Fetched"), std::nullopt},
  };
  for (const Case& c : cases) {
    platform::fake::FakeUserFolders folders;
    folders.download = c.desktop;
    EXPECT_EQ(downloads_folder(folders, c.home), c.folder) << c.home;
  }
}

TEST_F(DownloadsDir, DestinationMakesTheFolderElseUsesTheTemporaryOne) {
  platform::fake::FakeUserFolders folders;
  folders.download = dir / "Fetched";
  EXPECT_EQ(*reserve_download_file(folders, "../report.pdf"), dir / "Fetched/report.pdf");
  EXPECT_TRUE(fs::is_directory(dir / "Fetched"));
  // Reserved: the name is taken by an empty file at once.
  EXPECT_EQ(fs::file_size(dir / "Fetched/report.pdf"), 0u);
  EXPECT_EQ(*reserve_download_file(folders, "report.pdf"), dir / "Fetched/report (1).pdf");
  // A file where the folder should be.
  std::ofstream(dir / "blocked") << "x";
  folders.download = dir / "blocked";
  const fs::path in_temp = *reserve_download_file(folders, "report.pdf");
  EXPECT_EQ(in_temp.parent_path(), fs::temp_directory_path());
  fs::remove(in_temp);
}

// Past the numbered names a random one; a taken name is never answered, whatever is there: a
// file, a link, or the engine's temporary of that name.
TEST_F(DownloadsDir, TakenNamesAreNeverAnswered) {
  std::ofstream(dir / "report.pdf") << "the person's own";
  for (int n = 1; n < 999; ++n) std::ofstream(dir / ("report (" + std::to_string(n) + ").pdf"));
  const fs::path outside = dir / "outside.txt";
  fs::create_symlink(outside, dir / "report (999).pdf");
  EXPECT_EQ(unique_download_path(dir / "report.pdf", 0), std::nullopt);
  const auto random = unique_download_path(dir / "report.pdf").value();
  const std::string name = random.filename().string();
  EXPECT_EQ(name.size(), std::string("report (12345678).pdf").size()) << name;
  EXPECT_TRUE(name.starts_with("report (") && name.ends_with(").pdf")) << name;
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 8), 16u) << name;

  platform::fake::FakeUserFolders folders;
  folders.download = dir;
  auto none = reserve_download_file(folders, "report.pdf", 0);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(),
            "report.pdf could not be saved: every name for it in " + dir.string() + " is taken");
  const fs::path reserved = *reserve_download_file(folders, "report.pdf");
  EXPECT_EQ(reserved.parent_path(), dir);
  EXPECT_EQ(fs::file_size(reserved), 0u);
  EXPECT_FALSE(fs::exists(outside)) << "nothing is made through the link";
  std::ifstream own(dir / "report.pdf");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(own), {}), "the person's own");

  std::ofstream(dir / "page.html.wkdownload");
  EXPECT_EQ(unique_download_path(dir / "page.html"), dir / "page (1).html");
}

// A Downloads folder that is a link to nowhere cannot be made: the file goes to the temporary
// folder, and the notice says so instead of naming Downloads.
TEST_F(DownloadsDir, ADanglingDownloadsFolderIsNamedWhereTheFileWent) {
  platform::fake::FakeUserFolders folders;
  folders.download = dir / "Downloads";
  fs::create_directory_symlink(dir / "unmounted" / "Downloads", dir / "Downloads");
  const fs::path reserved = *reserve_download_file(folders, "report.pdf");
  EXPECT_EQ(reserved.parent_path(), fs::temp_directory_path());
  EXPECT_EQ(saved_to_text(folders, reserved),
            reserved.filename().string() + " saved to " + fs::temp_directory_path().string());
  EXPECT_EQ(saved_to_text(folders, dir / "Downloads" / "a.txt"), "a.txt saved to Downloads");
  EXPECT_EQ(saved_to_text(folders, ""), "File saved to Downloads");
  fs::remove(reserved);
}

TEST(Downloads, DoneNotices) {
  struct Case {
    platform::DownloadDone done;
    bool own_click;
    std::string title, body;
    bool clickable;
    std::vector<OpenRequest> opened;
    int own_clicks;
  };
  const Case cases[] = {
      {{1, "", "/dl/report.pdf", true},
       false,
       "Download complete",
       "report.pdf saved to Downloads",
       true,
       {{OpenRequest::Kind::reveal, "/dl/report.pdf"}},
       0},
      {{2, "", "/dl/report.pdf", true},
       true,
       "Download complete",
       "report.pdf saved to Downloads",
       true,
       {},
       1},
      {{3, "", "", true}, false, "Download complete", "File saved to Downloads", false, {}, 0},
      {{5, "", "/tmp/report.pdf", true},
       false,
       "Download complete",
       "report.pdf saved to /tmp",
       true,
       {{OpenRequest::Kind::reveal, "/tmp/report.pdf"}},
       0},
      {{4, "", "/dl/report.pdf", false},
       false,
       "Download failed",
       "The file could not be saved.",
       false,
       {},
       0},
  };
  for (const Case& c : cases) {
    platform::fake::Facilities f;
    f.user_folders.download = fs::path("/dl");
    config::AppContext context = config::build_context(config::builtin_assets());
    core::App app{f.platform, context, util::WorkerPool::global()};
    Notices notice_counter;
    int own_clicks = 0;
    ClickAction own;
    if (c.own_click) own = [&own_clicks](core::App&) { ++own_clicks; };
    notify_download_done(notice_counter, app, c.done, own);
    f.window_side.loop.run_pending();  // notices reach the desktop from the UI loop
    const auto notices = f.notifications.notices();
    ASSERT_EQ(notices.size(), 1u) << c.body;
    EXPECT_EQ(notices[0].title, c.title);
    EXPECT_EQ(notices[0].body, c.body);
    EXPECT_EQ(notices[0].clickable, c.clickable) << c.done.id;
    f.notifications.click(notices[0].id);
    f.window_side.loop.run_pending();
    EXPECT_EQ(f.opener.requests, c.opened) << c.done.id;
    EXPECT_EQ(own_clicks, c.own_clicks) << c.done.id;
  }
}

}  // namespace
}  // namespace qm::services
