/*
 * Exercises the path from a request to open a document to a window, a focused window or one
 * message, with fake windows, dialogs and event loop over real files in a temporary folder.
 * Service documents are matched by id and local files by canonical path, so a second request
 * brings the open window forward. A PDF from the browser takes a longer way: its copy is made on
 * the worker pool, and the window or message follows once the event loop has run. The fixture's
 * fakes record what the opener did, and the tests read those records.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <unistd.h>
#include <csignal>
#include <future>

#include "docs/opening/doc_opener.h"
#include "docs/opening/service_ids.h"
#include "fake_doc_windows.h"
#include "platform/fake/fake_dialogs.h"
#include "platform/fake/fake_event_loop.h"
#include "support/engine_stand_ins.h"
#include "support/run_until.h"
#include "support/test_files.h"
#include "util/worker_pool.h"

namespace qm::docs {
namespace {

using qm::testing::TempDir;
using qm::testing::write_text;

// A file of `size` bytes that takes no room on disk.
void sparse_file(const std::filesystem::path& p, std::uint64_t size) {
  // The file only gets its length: ftruncate extends it with a hole that reads as zeros, so a file
  // at the open limit costs no real writing.
  const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
}

// The opener is built last because it is handed the members above it, so keep it at the end when
// adding one. The fake windows object is passed twice, since it fills two of the opener's roles;
// what either role does ends up in the same records.
struct Opening : ::testing::Test {
  TempDir dir;
  Docs docs;
  RecentDocuments recent{docs, dir.path() / "data"};
  testing::FakeDocWindows windows{docs};
  platform::fake::FakeDialogs dialogs;
  offline::InterimOfflineCopies copies;
  qm::testing::InterimDocEngine engine;
  platform::fake::EventLoop loop;
  // One blocking thread, so that a test can hold the pool.
  util::WorkerPool pool{{.async_threads = 1, .blocking_max = 1}};
  DocOpener opener{docs, recent, windows, dialogs, windows, copies, engine, {pool, loop}};
  // A PDF from the browser, until its window or its message has come.
  void copy_from_browser(const std::filesystem::path& pdf) {
    // A copy ends in either a window or a message, so the sum grows whichever way it goes. With
    // one window and no message so far, the wait ends when the sum reaches 2. Clearing either list
    // has to happen before this call, not during it.
    const std::size_t before = windows.created.size() + windows.messages.size();
    opener.open_file_from_browser(pdf);
    // The loop has to be run inside the condition: the copy is made on the pool, but its result is
    // only seen once the loop's pending work runs on this thread. A timeout fails the test but
    // returns only from this helper, so the caller's next lines still run.
    ASSERT_TRUE(qm::testing::run_until(
        [&] {
          loop.run_pending();
          return windows.created.size() + windows.messages.size() > before;
        },
        std::chrono::seconds(20)));
  }
};

TEST(OpeningIds, OfficeAndVaultIdsAndNames) {
  struct Case {
    const char* kind;
    std::string id;
    bool ok;
  };
  // An office id is exactly 32 lower-case hex digits, so 31, 33, a capital A and a g all fail. A
  // vault id has 1 to 64 characters; the cases accept letters, digits and a hyphen and turn down
  // an underscore and a slash. The kind itself is matched with its case.
  const Case cases[] = {
      {"office", std::string(32, 'a'), true},
      {"office", "0123456789abcdef0123456789abcdef", true},
      {"office", std::string(32, 'A'), false},  // upper-case hex
      {"office", std::string(31, 'a'), false},
      {"office", std::string(33, 'a'), false},
      {"office", std::string(31, 'a') + "g", false},
      {"vault", "a", true},
      {"vault", "Ab-9", true},
      {"vault", std::string(64, 'Z'), true},
      {"vault", std::string(65, 'Z'), false},
      {"vault", "", false},
      {"vault", "a_b", false},
      {"vault", "a/b", false},
      {"local", std::string(32, 'a'), false},
      {"Office", std::string(32, 'a'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(service_source(c.kind, c.id).has_value(), c.ok) << c.kind << " " << c.id;
  }
  EXPECT_EQ(service_document_name(""), "Document");
  EXPECT_EQ(service_document_name("   "), "Document");
  // The literal is split because a hex escape takes every hex digit that follows: \x01 directly
  // before B would be read as one number. U+0085 is a control character of two bytes in UTF-8, and
  // both must go or the rest would be broken text.
  EXPECT_EQ(service_document_name("A\x01"
                                  "B\x7f"
                                  "C\u0085D.docx"),
            "ABCD.docx");
  EXPECT_EQ(service_document_name(std::string(200, 'x')).size(), 160u);
  // Control characters are dropped before the name is cut to 160. Cutting first would keep 160 of
  // the 200 control characters, lose the "ok" and leave an empty name.
  EXPECT_EQ(service_document_name(std::string(200, '\x02') + "ok"), "ok");
}

TEST_F(Opening, ServiceDocumentOpensOnceThenFocuses) {
  const std::string id(32, 'c');
  ASSERT_TRUE(opener.open_document_source("office", id, "Q3 plan.XLSX"));
  // The id alone decides whether the document is already open. The different name is ignored, and
  // the window keeps the one it was opened with.
  ASSERT_TRUE(opener.open_document_source("office", id, "other name"));
  ASSERT_EQ(windows.created.size(), 1u);
  EXPECT_EQ(windows.created[0].name, "Q3 plan.XLSX");
  EXPECT_EQ(windows.created[0].ext, "xlsx");
  EXPECT_EQ(windows.focused, std::vector<std::string>{"doc-0"});
  // The same id in capitals is not folded to lower case but refused, and the reason goes back to
  // the caller instead of into a dialog.
  const auto bad = opener.open_document_source("office", std::string(32, 'C'), "x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid id");
  EXPECT_TRUE(windows.messages.empty());  // a malformed request shows nothing
  ASSERT_TRUE(opener.open_document_source("vault", "v-1", "  "));
  EXPECT_EQ(windows.created.back().name, "Document");
}

// One file is reached by its plain path, through a linked folder and with a dot-dot step. All
// three have one canonical path, so the first opens a window and the other two focus it.
TEST_F(Opening, LocalFilesByCanonicalPath) {
  write_text(dir / "docs/report.docx", "x");
  std::filesystem::create_directory_symlink(dir / "docs", dir / "link");
  opener.open_local_file({(dir / "docs/report.docx").string()});
  opener.open_local_file({(dir / "link/report.docx").string()});
  opener.open_local_file({(dir / "docs/../docs/report.docx").string()});
  ASSERT_EQ(windows.created.size(), 1u);
  EXPECT_EQ(windows.created[0].source.path, std::filesystem::canonical(dir / "docs/report.docx"));
  EXPECT_EQ(windows.created[0].name, "report.docx");
  EXPECT_EQ(windows.focused, (std::vector<std::string>{"doc-0", "doc-0"}));
  EXPECT_EQ(recent.list().front(), windows.created[0].source.path);
}

// A name in Latin-1, as an old disk or archive leaves it: the file opens, and the recent list
// written to disk gives it back byte for byte at the next start.
TEST_F(Opening, ANameThatIsNotUtf8OpensAndStaysInTheRecentList) {
  // The escape ends at the dot, so the name holds the single byte E9, which is not valid UTF-8
  // there.
  const auto path = dir / "caf\xE9.docx";
  write_text(path, "x");
  opener.open_local_file({path.string()});
  ASSERT_EQ(windows.created.size(), 1u);
  EXPECT_EQ(windows.created[0].source.path, std::filesystem::canonical(path));
  // A second list over the same data folder plays the next start: it shares nothing in memory with
  // the first, so what it loads came from disk. The native strings are compared so that the check
  // is on raw bytes.
  Docs again;
  RecentDocuments reloaded{again, dir.path() / "data"};
  reloaded.load();
  ASSERT_EQ(reloaded.list().size(), 1u);
  EXPECT_EQ(reloaded.list()[0].native(), std::filesystem::canonical(path).native());
}

TEST_F(Opening, RefusalsGetOneDialogEachAndTheRestOpen) {
  // The limit is inclusive: a file of exactly kMaxOpenBytes opens and one byte more is refused.
  sparse_file(dir / "exact.docx", kMaxOpenBytes);
  sparse_file(dir / "big.docx", kMaxOpenBytes + 1);
  write_text(dir / "report.PDF", "%PDF");
  write_text(dir / "first.odt", "1");
  write_text(dir / "third.pptx", "3");
  std::filesystem::create_directory(dir / "folder.docx");
  struct Case {
    std::string path;
    std::string title, text;  // empty: it opens
  };
  // The folder has a name that would be accepted, so its refusal rests on what is on disk, not on
  // the extension. The PDF is refused by its kind, as PDFs come in through the browser route only.
  const Case cases[] = {
      {(dir / "exact.docx").string(), "", ""},
      {(dir / "big.docx").string(), "File too large",
       "\u201c"
       "big.docx\u201d is larger than 50 MB, the most Quillmark Docs can open."},
      {(dir / "folder.docx").string(), "File not found",
       "\u201c"
       "folder.docx\u201d could not be opened. It may have been moved or deleted."},
      {(dir / "report.PDF").string(), "Can't open this file",
       "Quillmark Docs opens Word, Excel, PowerPoint and OpenDocument files. "
       "\u201creport.PDF\u201d "
       "is not one of them."},
  };
  for (const Case& c : cases) {
    windows.messages.clear();
    const std::size_t before = windows.created.size();
    opener.open_local_file({c.path});
    if (c.title.empty()) {
      EXPECT_EQ(windows.created.size(), before + 1) << c.path;
      EXPECT_TRUE(windows.messages.empty()) << c.path;
    } else {
      EXPECT_EQ(windows.created.size(), before) << c.path;
      ASSERT_EQ(windows.messages.size(), 1u) << c.path;
      EXPECT_EQ(windows.messages[0].title, c.title);
      EXPECT_EQ(windows.messages[0].text, c.text);
    }
  }
  windows.messages.clear();
  windows.created.clear();
  // The missing file in the middle gets its own message and does not stop the one after it.
  opener.open_local_file(
      {(dir / "first.odt").string(), (dir / "gone.docx").string(), (dir / "third.pptx").string()});
  ASSERT_EQ(windows.created.size(), 2u);
  EXPECT_EQ(windows.created[0].name, "first.odt");
  EXPECT_EQ(windows.created[1].name, "third.pptx");
  ASSERT_EQ(windows.messages.size(), 1u);
  EXPECT_EQ(windows.messages[0].title, "File not found");
}

// The browser closes the tab a file came from only on "shown", so every end is reported once.
TEST_F(Opening, AFileThatMayNotBeReadSaysWhichAndWhy) {
  // Root passes the permission check whatever the mode bits say, so the refusal could not be
  // provoked.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  write_text(dir / "locked.docx", "x");
  std::filesystem::permissions(dir / "locked.docx", std::filesystem::perms::none);
  opener.open_local_file({(dir / "locked.docx").string()});
  EXPECT_TRUE(windows.created.empty());
  ASSERT_EQ(windows.messages.size(), 1u);
  EXPECT_EQ(windows.messages[0].title, "Can't open this file");
  EXPECT_EQ(windows.messages[0].text,
            "\u201clocked.docx\u201d could not be read: Permission denied.");
  std::filesystem::permissions(dir / "locked.docx", std::filesystem::perms::owner_all);
}

TEST_F(Opening, EachHandedFileReportsWhetherAWindowShowsIt) {
  // Keeps one entry for each report, the bare file name with a plus when a window shows it and a
  // minus when not, so that order and repeats can be compared in one go.
  struct Recorder final : DocOpenWatcher {
    void local_file_settled_main(const std::string& path, bool shown) override {
      heard.push_back(std::filesystem::path(path).filename().string() + (shown ? " +" : " -"));
    }
    std::vector<std::string> heard;
  } watcher;
  opener.set_watcher(&watcher);
  write_text(dir / "a.docx", "a");
  write_text(dir / "b.docx", "b");
  const std::string a = (dir / "a.docx").string(), b = (dir / "b.docx").string();
  opener.open_local_file({a, (dir / "gone.docx").string(), (dir / "x.txt").string()});
  opener.open_local_file({a});  // focuses the open window
  // From here no window can be made, so b.docx is reported as not shown although the file itself
  // is fine. The refusal after it reports the same file once more without an attempt to open it.
  windows.fail_create = true;
  opener.open_local_file({b});
  opener.refuse_local_files({b});
  EXPECT_EQ(watcher.heard, (std::vector<std::string>{"a.docx +", "gone.docx -", "x.txt -",
                                                     "a.docx +", "b.docx -", "b.docx -"}));
  EXPECT_EQ(windows.focused.size(), 1u);
}

// One counter serves all kinds and the first document goes without a number, so the presentation
// made second is already number 2. An unknown extension falls back to docx and still takes the
// next number, 4.
TEST_F(Opening, UntitledNumberingCountsNewDocumentsOfAnyKind) {
  opener.new_untitled_document("docx");
  opener.new_untitled_document("pptx");
  opener.new_untitled_document("xlsx");
  opener.new_untitled_document("exe");
  std::vector<std::string> names;
  for (const auto& c : windows.created) names.push_back(c.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"Untitled document.docx", "Untitled presentation 2.pptx",
                                      "Untitled spreadsheet 3.xlsx", "Untitled document 4.docx"}));
  EXPECT_EQ(windows.created.back().ext, "docx");
}

TEST_F(Opening, PdfFromTheBrowserEditsACopyAndNeverReplacesAFile) {
  write_text(dir / "report.PDF", "%PDF-1");
  copy_from_browser(dir / "report.PDF");
  // The first copy already holds "report (edited).pdf", so this one moves on to "(1)". The copy's
  // extension is written in lower case even though the source ends in .PDF.
  copy_from_browser(dir / "report.PDF");
  ASSERT_EQ(windows.created.size(), 2u);
  EXPECT_EQ(windows.created[0].source.path, dir / "report (edited).pdf");
  EXPECT_EQ(windows.created[1].source.path, dir / "report (edited) (1).pdf");
  EXPECT_EQ(windows.created[1].ext, "pdf");
  EXPECT_EQ(qm::testing::read_file(dir / "report (edited) (1).pdf"), "%PDF-1");

  // Every name taken: the copy fails, and the newest copy keeps its content.
  write_text(dir / "full/a.pdf", "new");
  write_text(dir / "full/a (edited).pdf", "kept");
  // Together with the unnumbered copy above, this fills each name up to (999), the last one tried,
  // so the copy has to fail rather than overwrite.
  for (int n = 1; n <= 999; ++n)
    write_text(dir / ("full/a (edited) (" + std::to_string(n) + ").pdf"), "");
  windows.messages.clear();
  copy_from_browser(dir / "full/a.pdf");
  ASSERT_EQ(windows.messages.size(), 1u);
  EXPECT_EQ(windows.messages[0].title, "Can't open this file");
  EXPECT_TRUE(
      windows.messages[0].text.starts_with("Could not make an editable copy of \u201c"
                                           "a.pdf\u201d: "));
  EXPECT_EQ(qm::testing::read_file(dir / "full/a (edited).pdf"), "kept");

  windows.messages.clear();
  // A source that is not there is told apart from a copy that could not be written: it gets its
  // own message.
  copy_from_browser(dir / "missing.pdf");
  ASSERT_EQ(windows.messages.size(), 1u);
  EXPECT_EQ(
      windows.messages[0].text,
      "\u201cmissing.pdf\u201d could not be opened for editing (missing, or larger than 50 MB).");
}

// A copy that breaks off half way (here at the file size limit, as a full disk would stop it)
// leaves no partial "(edited)" file behind.
TEST_F(Opening, APdfCopyThatFailsLeavesNothingPartial) {
  write_text(dir / "big.pdf", "%PDF-1" + std::string(64 * 1024, 'x'));
  // Writing past the file size limit raises SIGXFSZ, which by default ends the process. Ignored,
  // it lets the write fail with an error that the copy code can report.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  // Only the soft limit is lowered, so it can be raised again without special rights. The limit
  // holds for the whole process and so for the pool thread that writes the copy: the source is a
  // little over 64 KiB and writing stops at 4096 bytes.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  copy_from_browser(dir / "big.pdf");
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  // Limit and handler are put back before the first check that can leave the test, as both would
  // otherwise stay in force for the tests that follow.
  std::signal(SIGXFSZ, old_handler);
  ASSERT_EQ(windows.messages.size(), 1u);
  EXPECT_TRUE(windows.messages[0].text.starts_with("Could not make an editable copy of"));
  EXPECT_TRUE(windows.created.empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "big (edited).pdf"));
}

// The copy is file work: it waits for the pool, and the UI thread goes on meanwhile.
TEST_F(Opening, APdfCopyIsMadeOnThePoolAndItsWindowOpensAfter) {
  write_text(dir / "slides.pdf", "%PDF-1");
  std::promise<void> release;
  // Takes the pool's only blocking thread and holds it until the promise is set, so the copy asked
  // for next has to queue behind it.
  auto busy = pool.spawn_blocking([gate = release.get_future().share()] { gate.wait(); });
  opener.open_file_from_browser(dir / "slides.pdf");
  // Running the loop here shows that nothing was done on this thread: there is neither a file nor
  // a window while the pool is held.
  loop.run_pending();
  EXPECT_FALSE(std::filesystem::exists(dir / "slides (edited).pdf"));
  EXPECT_TRUE(windows.created.empty());
  release.set_value();
  busy.wait();
  ASSERT_TRUE(qm::testing::run_until(
      [&] {
        loop.run_pending();
        return !windows.created.empty();
      },
      std::chrono::seconds(20)));
  EXPECT_EQ(windows.created[0].source.path, dir / "slides (edited).pdf");
  EXPECT_EQ(qm::testing::read_file(dir / "slides (edited).pdf"), "%PDF-1");
  EXPECT_EQ(recent.list().front(), dir / "slides (edited).pdf");
}

TEST_F(Opening, OpenDialogOffersTheNineKindsInTheNewestFolder) {
  write_text(dir / "a/old.docx", "");
  write_text(dir / "b/new.docx", "");
  // The second file opened is the newest, so the dialog has to start in its folder, b.
  opener.open_local_file({(dir / "a/old.docx").string(), (dir / "b/new.docx").string()});
  dialogs.open_answers.queue({"/picked/one.docx", "/picked/two.xlsx"});
  opener.open_file_dialog("doc-1");
  ASSERT_EQ(dialogs.open_requests.size(), 1u);
  const auto& r = dialogs.open_requests[0];
  EXPECT_EQ(r.title, "Open");
  EXPECT_TRUE(r.multiple);
  EXPECT_EQ(r.start_folder, std::filesystem::canonical(dir / "b").string());
  ASSERT_EQ(r.filters.size(), 1u);
  EXPECT_EQ(r.filters[0].name, "Documents");
  EXPECT_EQ(r.filters[0].patterns,
            (std::vector<std::string>{"*.docx", "*.xlsx", "*.pptx", "*.odt", "*.ods", "*.odp",
                                      "*.doc", "*.xls", "*.ppt"}));
  ASSERT_EQ(windows.gated.size(), 1u);  // the picks go through the gate
  EXPECT_EQ(windows.gated[0].size(), 2u);
  // An empty answer is how the fake dialog says that the user cancelled.
  dialogs.open_answers.queue({});
  opener.open_file_dialog("doc-1");
  EXPECT_EQ(windows.gated.size(), 1u);  // a cancel does nothing
}

}  // namespace
}  // namespace qm::docs
