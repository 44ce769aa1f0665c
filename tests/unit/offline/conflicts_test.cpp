// A document edited offline that the service changed meanwhile: the question, and each answer
// against a small service of the test's own.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <thread>
#include <variant>

#include "offline/conflicts/offline_conflicts.h"
#include "offline/state/cloud_cache.h"
#include "platform/fake/fake_facilities.h"
#include "support/run_until.h"
#include "sync_fixture.h"
#include "util/worker_pool.h"

namespace qm::offline {
namespace {

using namespace std::chrono_literals;
using qm::testing::TestRequest;
using testing::Service;
using testing::SyncFixture;

// The id also fixes the cache file's name, doc1.qmcache, and the paths the tests look for in the
// service's log.
constexpr char kId[] = "doc1";

// Notes the documents that were told to reload, in order. An answer can run on a pool thread,
// hence the mutex.
struct Reloads final : CloudReloads {
  void reload_cloud_version(const std::string& id) override {
    std::lock_guard lock(mu);
    ids.push_back(id);
  }
  std::mutex mu;
  std::vector<std::string> ids;
};

// Standard error, as the answers write their failures there.
struct CaptureErr {
  // The swap needs text to exist already. It does, because members are initialised in the order
  // they are declared and text stands before old.
  CaptureErr() : old(std::cerr.rdbuf(text.rdbuf())) {}
  // Puts the stream's own buffer back before text is destroyed; otherwise std::cerr would go on
  // writing through a dangling pointer.
  ~CaptureErr() { std::cerr.rdbuf(old); }
  std::ostringstream text;
  std::streambuf* old;
};

// Each test begins with one offline edit of doc1: its bytes are in the cache and its upload is
// queued with the conflict mark set. A test then either calls resolve, which has carried out the
// answer by the time it returns, or goes through ask and the fake dialog, where the loop must be
// run by hand and the pool's work waited for.
struct Conflicts : ::testing::Test, SyncFixture {
  Conflicts() {
    edited(kId, "10", "my offline edit");
    mark(true);
  }
  // Changes the mark on the whole queue and saves it under the same lock, so that memory and the
  // file agree. std::get throws on any other kind of item, so this fits only a queue of uploads.
  void mark(bool on) {
    auto locked = offline->lock();
    for (auto& item : locked->outbox.items) std::get<UploadItem>(item).conflict = on;
    offline->save_outbox(locked);
  }
  std::vector<UploadItem> uploads() {
    std::vector<UploadItem> out;
    for (const auto& item : offline->lock()->outbox.items)
      out.push_back(std::get<UploadItem>(item));
    return out;
  }
  std::vector<std::string> requests() {
    std::lock_guard lock(service.mu);
    return service.log;
  }
  // Unseals the cached copy, so tests compare plain text and not the sealed bytes on disk.
  std::string cached() { return open_file(dir() / "cloud" / "doc1.qmcache"); }

  Service service;
  Reloads reloads;
  platform::fake::Facilities fake;
  util::WorkerPool pool;
  // Built from the members above, service.origin() included, so it has to stay declared after
  // them.
  OfflineConflicts conflicts{
      {slot, links, reloads, fake.dialogs, fake.platform.loop, pool, service.origin()}};
};

TEST(ConflictTexts, CopyNamesDialogAndAnswers) {
  // Only the last extension is dropped: "report.final.docx" keeps the stem "report.final". A name
  // without an extension still gets .docx.
  EXPECT_EQ(offline_copy_name("report.final.docx"), "report.final (offline copy).docx");
  EXPECT_EQ(offline_copy_name("Notes"), "Notes (offline copy).docx");
  // The stem is empty here, so the copy's name starts with the space that normally separates the
  // two parts.
  EXPECT_EQ(offline_copy_name(".docx"), " (offline copy).docx");
  const platform::MessageRequest r = conflict_dialog_request("Plan.docx");
  EXPECT_EQ(r.title, "Document changed on Quillmark");
  EXPECT_EQ(r.text,
            "\u201cPlan.docx\u201d was changed on Quillmark while you edited it offline. Which "
            "version do you want to keep?\n\nKeep Mine replaces the Quillmark version with "
            "yours. Keep Theirs discards your offline edits. Save Mine as a Copy keeps both.");
  EXPECT_EQ(r.kind, platform::MessageKind::question);
  EXPECT_EQ(r.buttons,
            (std::vector<std::string>{"Keep Mine", "Keep Theirs", "Save Mine as a Copy"}));
  // Blocks no window and takes no key typed elsewhere; Return keeps both versions.
  EXPECT_EQ(r.parent_label, "");
  EXPECT_FALSE(r.modal);
  // An index into the buttons above, counted from zero: 2 is "Save Mine as a Copy".
  EXPECT_EQ(r.default_button, 2u);
  EXPECT_EQ(conflict_dialog_request("Plan.docx", "doc-3").parent_label, "doc-3");
  EXPECT_EQ(conflict_answer_of(0u), ConflictAnswer::mine);
  EXPECT_EQ(conflict_answer_of(1u), ConflictAnswer::theirs);
  EXPECT_EQ(conflict_answer_of(2u), ConflictAnswer::copy);
  // A dialog closed without a choice, or an index beyond the three buttons, counts as the copy,
  // the one answer that discards neither version.
  EXPECT_EQ(conflict_answer_of(std::nullopt), ConflictAnswer::copy);
  EXPECT_EQ(conflict_answer_of(7u), ConflictAnswer::copy);
}

TEST_F(Conflicts, TheirsTakesTheServiceCopyAndReloadsItsWindow) {
  conflicts.resolve(kId, "doc1.docx", ConflictAnswer::theirs);
  EXPECT_EQ(cached(), "the service's bytes");
  EXPECT_TRUE(uploads().empty());
  // The index must follow the bytes: the next edit starts from the version recorded here.
  EXPECT_EQ(offline->lock()->outbox.cloud.at(kId).version, "10");
  EXPECT_EQ(reloads.ids, std::vector<std::string>{kId});
  EXPECT_EQ(requests(), std::vector<std::string>{"GET /v1/office/files/doc1/download"});
  EXPECT_GE(links.notified.load(), 1);
}

TEST_F(Conflicts, MineForcesTheEditOverTheServiceVersion) {
  conflicts.resolve(kId, "doc1.docx", ConflictAnswer::mine);
  // No timestamp (the service gives one, which an ordinary write-back sends) and no version
  // comparison: the bytes go whatever the service holds.
  EXPECT_EQ(requests(),
            (std::vector<std::string>{"POST /v1/office/files/doc1/open", "GET /wopi/files/doc1",
                                      "POST /wopi/files/doc1/contents"}));
  EXPECT_TRUE(uploads().empty());
  // The write moved the service from version 10 to 11. The index has to take the new number, or
  // the next save would start from a version the service no longer holds.
  EXPECT_EQ(offline->lock()->outbox.cloud.at(kId).version, "11");
  EXPECT_EQ(cached(), "my offline edit");
  // The cache already holds the edit that won, so no window has anything to load again.
  EXPECT_TRUE(reloads.ids.empty());
}

// The order matters: the edit must be on the service under its new name before the download
// replaces it in the cache, which holds its only local bytes.
TEST_F(Conflicts, CopyUploadsTheEditUnderItsCopyNameThenTakesTheServiceCopy) {
  conflicts.resolve(kId, "Plan.docx", ConflictAnswer::copy);
  ASSERT_EQ(service.copies.size(), 1u);
  // The name travels percent-encoded in the query: "Plan (offline copy).docx" has its spaces as
  // %20 and its parentheses as %28 and %29.
  EXPECT_EQ(service.copies[0].first, "/v1/office/files?name=Plan%20%28offline%20copy%29.docx");
  EXPECT_EQ(service.copies[0].second, "my offline edit");
  EXPECT_EQ(cached(), "the service's bytes");
  EXPECT_TRUE(uploads().empty());
  EXPECT_EQ(reloads.ids, std::vector<std::string>{kId});
}

TEST_F(Conflicts, AFailedAnswerIsWrittenOutAndClearsTheMarksSoTheNextFlushAsksAgain) {
  struct Case {
    const char* what;
    ConflictAnswer answer;
    // What the service replies to the upload of a copy and to a write of the contents.
    int copy_status, put_status;
    // Whether the links hand out a session cookie; without one the answer fails as "not signed
    // in".
    bool cookie;
    const char* line;
  };
  const Case cases[] = {
      {"copy refused", ConflictAnswer::copy, 500, 200, true,
       "[sync] conflict doc1: copy: HTTP 500\n"},
      {"no session", ConflictAnswer::theirs, 200, 200, false,
       "[sync] conflict doc1: not signed in\n"},
  };
  for (const Case& c : cases) {
    // The case before this one ended with the mark cleared, so it is set again for each.
    mark(true);
    service.copy_status = c.copy_status;
    service.put_status = c.put_status;
    links.cookie = c.cookie ? std::optional<std::string>(testing::kCookie) : std::nullopt;
    const int notified = links.notified;
    CaptureErr err;
    conflicts.resolve(kId, "doc1.docx", c.answer);
    EXPECT_EQ(err.text.str(), c.line) << c.what;
    ASSERT_EQ(uploads().size(), 1u) << c.what;
    EXPECT_FALSE(uploads()[0].conflict) << c.what;
    // Reads the sealed file back from disk: the upload has to survive a restart too, not just stay
    // in memory.
    EXPECT_FALSE(load_outbox(offline->outbox_path(), *offline->key()).items.empty()) << c.what;
    EXPECT_EQ(cached(), "my offline edit") << c.what;  // the edit is still there
    EXPECT_EQ(links.notified, notified + 1) << c.what;
  }
  // The next flush sends the upload again.
  links.cookie = testing::kCookie;
  service.put_status = 200;
  // Version 10 is the one the edit was made on, so an ordinary write-back meets no conflict and
  // the queue empties.
  service.version = 10;
  due();
  pass(service).round();
  EXPECT_TRUE(uploads().empty());
}

TEST_F(Conflicts, TheQuestionIsPostedAndEachAnswerRunsOffTheUiThread) {
  conflicts.ask(kId, "doc1.docx");
  EXPECT_TRUE(fake.dialogs.message_requests.empty());  // not on the flush's thread
  // The question reaches the dialogs only when the window loop runs what was posted to it.
  fake.window_side.loop.run_pending();
  ASSERT_EQ(fake.dialogs.message_requests.size(), 1u);
  EXPECT_EQ(fake.dialogs.message_requests[0].title, "Document changed on Quillmark");
  ASSERT_TRUE(fake.dialogs.message_answers.answer(1u));  // Keep Theirs
  (void)qm::testing::run_until([&] { return uploads().empty(); }, 20s);
  // The wait's result is dropped above, so a timeout shows up as a failure here.
  EXPECT_TRUE(uploads().empty());
  // Read as soon as the queue is empty, so this relies on the cache being replaced before the
  // upload leaves the queue.
  EXPECT_EQ(cached(), "the service's bytes");
}

TEST_F(Conflicts, TheQuestionBelongsToTheWindowShowingTheCopy) {
  // A second instance whose last link maps a document id to the label of the window showing it; an
  // empty string stands for no window. The fixture's own instance is built without this link.
  OfflineConflicts on_window{
      {slot,
       links,
       reloads,
       fake.dialogs,
       fake.platform.loop,
       pool,
       service.origin(),
       {},
       [](const std::string& id) { return id == kId ? std::string("doc-4") : std::string(); }}};
  on_window.ask(kId, "doc1.docx");
  fake.window_side.loop.run_pending();
  ASSERT_EQ(fake.dialogs.message_requests.size(), 1u);
  EXPECT_EQ(fake.dialogs.message_requests[0].parent_label, "doc-4");
}

TEST_F(Conflicts, AnUnreadableCopyOffersTheServiceVersion) {
  // "Not Now" (1) has to come first: it leaves the upload queued, so there is still something to
  // ask about. After button 0 the upload is gone.
  for (std::size_t button : {1u, 0u}) {
    conflicts.ask_unreadable(kId, "doc1.docx");
    fake.window_side.loop.run_pending();
    ASSERT_EQ(fake.dialogs.message_requests.back().buttons,
              (std::vector<std::string>{"Keep the Quillmark Version", "Not Now"}));
    // The default is "Not Now", so a stray Return does not discard the edit.
    EXPECT_EQ(fake.dialogs.message_requests.back().default_button, 1u);
    ASSERT_TRUE(fake.dialogs.message_answers.answer(button));
  }
  // "Not Now" changed nothing; "Keep the Quillmark Version" took the service's copy.
  (void)qm::testing::run_until([&] { return uploads().empty(); }, 20s);
  EXPECT_TRUE(uploads().empty());
  EXPECT_EQ(cached(), "the service's bytes");
  // One download for two answers shows that "Not Now" fetched nothing.
  EXPECT_EQ(service.server.requests("/v1/office/files/doc1/download").size(), 1u);
}

// The mark stands for a question that is on screen, and that question ends with the process. If a
// loaded mark were kept, flushes would skip the upload with nobody left to answer.
TEST_F(Conflicts, ASavedMarkIsClearedByARestart) {
  ASSERT_TRUE(uploads()[0].conflict);
  start();
  ASSERT_EQ(uploads().size(), 1u);
  EXPECT_FALSE(uploads()[0].conflict);
}

// The forced write-back is on its way when the person saves again.
struct SavingService : Service {
  // Runs while a write of the contents is being served; left empty, the service behaves as usual.
  std::function<void()> during_put;
  void on_contents(const TestRequest&) override {
    if (during_put) during_put();
  }
};

// The forced write carries the first edit, and a second one is queued before the service has
// replied. Finishing the first write must not remove the second upload: it stays, based on version
// 11, and the next round sends it as an ordinary write-back.
TEST(ConflictAnswers, MineKeepsAnEditSavedWhileItIsSent) {
  SyncFixture f;
  SavingService s;
  f.edited(kId, "9", "my offline edit");
  mark_conflict(*f.offline, kId, true);
  s.during_put = [&] {
    // Gives the second save a later queue time than the first, which is how it is told apart from
    // the edit being sent.
    f.clock.advance(1s);
    // A failed ASSERT_TRUE leaves only this lambda; the test body carries on.
    ASSERT_TRUE(
        write_sealed_copy(f.slot, f.dir() / "cloud" / "doc1.qmcache", f.bytes("newer edit")).ok());
    queue_upload(*f.offline, kId, "doc1.docx");
  };
  Reloads reloads;
  platform::fake::Facilities fake;
  util::WorkerPool pool;
  OfflineConflicts conflicts{
      {f.slot, f.links, reloads, fake.dialogs, fake.platform.loop, pool, s.origin()}};
  conflicts.resolve(kId, "doc1.docx", ConflictAnswer::mine);
  {
    // The inner block lets go of the state's lock before the sync round below, which needs it.
    auto locked = f.offline->lock();
    ASSERT_EQ(locked->outbox.items.size(), 1u);
    const auto& u = std::get<UploadItem>(locked->outbox.items[0]);
    EXPECT_EQ(u.base_version, "11");  // what the forced write made
    EXPECT_FALSE(u.conflict);
  }
  // Otherwise the second write would queue yet another edit and the queue would not be empty at
  // the end.
  s.during_put = nullptr;
  f.due();
  f.pass(s).round();
  const auto puts = s.server.requests("/wopi/files/doc1/contents");
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts[1].body, "newer edit");
  EXPECT_TRUE(f.offline->lock()->outbox.items.empty());
}

TEST_F(Conflicts, OneQuestionPerConflictUntilItsUploadChanges) {
  // The question is up: the same conflict met again does not ask twice.
  conflicts.ask(kId, "doc1.docx");
  conflicts.ask(kId, "doc1.docx");
  fake.window_side.loop.run_pending();
  ASSERT_EQ(fake.dialogs.message_requests.size(), 1u);
  // Keep Mine, which the service still refuses: the upload stays marked and later flushes
  // neither send it nor ask again.
  service.put_status = 409;
  // Taken before the answer is given; read afterwards, it could already include the notification
  // the wait is looking for.
  const int notified = links.notified;
  ASSERT_TRUE(fake.dialogs.message_answers.answer(0u));
  // The answer tells the windows once it has been carried out.
  (void)qm::testing::run_until([&] { return links.notified != notified; }, 20s);
  ASSERT_EQ(uploads().size(), 1u);
  EXPECT_TRUE(uploads()[0].conflict);
  auto sync = pass(service);
  // Three due rounds while the mark is set. The count of writes stays at one, the forced write of
  // the answer itself.
  for (int i = 0; i < 3; ++i) {
    due();
    sync.round();
  }
  EXPECT_EQ(service.server.requests("/wopi/files/doc1/contents").size(), 1u);
  EXPECT_TRUE(links.conflicts.empty());
  // A new save is a new state: it goes out again, and the refusal asks again.
  queue_upload(*offline, kId, "doc1.docx");
  due();
  sync.round();
  EXPECT_EQ(links.conflicts, std::vector<std::string>{kId});
}

TEST_F(Conflicts, ACopyWhoseDownloadFailsIsNotMadeTwice) {
  // The copy is accepted and only the download after it fails. The upload must already be gone by
  // then: if it stayed queued, the conflict would return and a second copy could be made.
  service.download_status = 500;
  conflicts.resolve(kId, "Plan.docx", ConflictAnswer::copy);
  EXPECT_EQ(service.copies.size(), 1u);
  // The edit is on the service as its copy; nothing is queued to bring up the question again.
  EXPECT_TRUE(uploads().empty());
  auto sync = pass(service);
  due();
  sync.round();
  EXPECT_TRUE(links.conflicts.empty());
  EXPECT_EQ(service.copies.size(), 1u);
}

}  // namespace
}  // namespace qm::offline
