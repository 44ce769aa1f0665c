// Documents and the sealed offline copies of service files: the write-back seals and queues, the
// page reads the plain bytes, and a service document opened while offline opens its copy.
#include <gtest/gtest.h>

#include <variant>

#include "docs/commands/document_commands.h"
#include "docs/opening/doc_opener.h"
#include "docs/writeback/file_stamps.h"
#include "docs/writeback/write_back.h"
#include "fake_doc_windows.h"
#include "offline/state/state_copies.h"
#include "platform/fake/fake_dialogs.h"
#include "platform/fake/fake_event_loop.h"
#include "support/engine_stand_ins.h"
#include "support/exit_at_write.h"
#include "support/offline_fixture.h"

namespace qm::docs {
namespace {

constexpr char kId[] = "00112233445566778899aabbccddeeff";

struct NoSink final : WriteBackSink {
  void page_command(const std::string&, const std::string&) override {}
  void refresh_title(const std::string&) override {}
  void changed_on_disk(const std::string& label) override { prompts.push_back(label); }
  std::vector<std::string> prompts;
};

// A real offline state in a temporary folder, with a fake credential store and clock.
struct OfflineCopiesTest : ::testing::Test {
  OfflineCopiesTest() {
    state.start();
    engine.pack = true;
  }
  std::filesystem::path cache() const {
    return state.dir() / "cloud" / (std::string(kId) + ".qmcache");
  }
  // The service copy the page cached, and a window showing it as the document's offline copy.
  void open_copy(const std::string& version) {
    ASSERT_TRUE(offline::cache_cloud_copy(state.slot, kId, "Plan.docx", version,
                                          state.bytes("service bytes"))
                    .ok());
    OpenDoc d;
    d.name = "Plan.docx";
    d.ext = "docx";
    d.source = DocSource::local(cache());
    d.cloud_copy_of = kId;
    (*docs.open_docs.lock())["doc-0"] = d;
  }
  std::vector<offline::UploadItem> uploads() {
    std::vector<offline::UploadItem> out;
    for (const auto& item : state.offline->lock()->outbox.items) {
      if (auto* u = std::get_if<offline::UploadItem>(&item)) out.push_back(*u);
    }
    return out;
  }
  void go_offline() { state.offline->lock()->online = offline::Online::offline; }

  offline::testing::OfflineFixture state;
  int changed = 0;
  offline::StateCopies copies{state.slot, [this] { ++changed; }};
  Docs docs;
  NoSink sink;
  WriteBack wb{docs, sink, copies};
  testing::FakeDocWindows windows{docs};
  platform::fake::FakeDialogs dialogs;
  RecentDocuments recent{docs, state.temp.path() / "data"};
  qm::testing::InterimDocEngine engine;
  platform::fake::EventLoop loop;
  DocOpener opener{docs,    recent, windows, dialogs,
                   windows, copies, engine,  {util::WorkerPool::global(), loop}};
};

TEST_F(OfflineCopiesTest, AWriteBackSealsTheCopyQueuesOneUploadAndThePageReadsItBack) {
  open_copy("7");
  state.offline->lock()->next_sync = state.clock.now() + std::chrono::minutes(1);
  state.clock.advance(std::chrono::seconds(5));
  const std::string edit = "my offline edit";
  ASSERT_EQ(wb.write_back("doc-0", 1, {edit.begin(), edit.end()}, false), WriteStatus::written);
  EXPECT_EQ(state.open_file(cache()), edit);
  EXPECT_NE(qm::testing::read_file(cache()), edit);  // sealed on disk
  ASSERT_EQ(uploads().size(), 1u);
  EXPECT_EQ(uploads()[0].file_id, kId);
  EXPECT_EQ(uploads()[0].name, "Plan.docx");
  EXPECT_EQ(uploads()[0].base_version, "7");
  EXPECT_EQ(uploads()[0].queued_ms, state.clock.now_ms());
  EXPECT_EQ(state.offline->lock()->next_sync, state.clock.now());
  EXPECT_EQ(changed, 1);
  // The saved queue holds it too.
  EXPECT_EQ(offline::load_outbox(state.offline->outbox_path(), *state.offline->key()).items.size(),
            1u);

  // The stamp is of the sealed bytes: the next save is no outside change.
  EXPECT_EQ(docs.open_docs.lock()->at("doc-0").file_stamp, *file_stamp_of(cache()));
  state.clock.advance(std::chrono::seconds(2));
  const std::string later = "a later edit";
  ASSERT_EQ(wb.write_back("doc-0", 2, {later.begin(), later.end()}, false), WriteStatus::written);
  EXPECT_TRUE(sink.prompts.empty());
  ASSERT_EQ(uploads().size(), 1u);  // refreshed, not added
  EXPECT_EQ(uploads()[0].queued_ms, state.clock.now_ms());
  EXPECT_EQ(changed, 2);

  auto read = read_local_file(cache(), copies);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(std::string(read->bytes.begin(), read->bytes.end()), later);
  EXPECT_EQ(read->stamp, *file_stamp_of(cache()));
}

TEST_F(OfflineCopiesTest, AnEditEndedBeforeItsCopyIsRenamedIsStillQueuedAtTheNextStart) {
  open_copy("7");
  const std::string edit = "my offline edit";
  ASSERT_TRUE(
      qm::testing::run_until_write(cache().filename(), util::WriteStage::before_rename, [&] {
        (void)wb.write_back("doc-0", 1, {edit.begin(), edit.end()}, false);
      }));
  state.start();
  ASSERT_EQ(uploads().size(), 1u);
  EXPECT_EQ(uploads()[0].base_version, "7");
}

TEST_F(OfflineCopiesTest, CopiesThatCannotBeWrittenOrReadSayWhy) {
  open_copy("1");
  // Not sealed with this key: it does not open.
  qm::testing::write_text(cache(), "plain text, no seal");
  EXPECT_EQ(read_local_file(cache(), copies).error(), "The offline copy could not be read.");
  // An ordinary file that only looks alike in another case is read as it is.
  const auto upper = state.temp.path() / "x.QMCACHE";
  qm::testing::write_text(upper, "as is");
  auto plain = read_local_file(upper, copies);
  ASSERT_TRUE(plain);
  EXPECT_EQ(std::string(plain->bytes.begin(), plain->bytes.end()), "as is");

  // Before the state exists the write waits as a pending write and nothing is queued.
  offline::OfflineSlot empty;
  offline::StateCopies none{empty, [this] { ++changed; }};
  WriteBack early{docs, sink, none};
  ASSERT_EQ(early.write_back("doc-0", 3, {'x'}, false), WriteStatus::queued);
  EXPECT_TRUE(docs.open_docs.lock()->at("doc-0").pending_write);
  EXPECT_TRUE(uploads().empty());
  EXPECT_EQ(read_local_file(cache(), none).error(), "not ready");
}

TEST_F(OfflineCopiesTest, AServiceDocumentOpensItsOfflineCopyOnlyWhileOfflineWithThePack) {
  const std::string id = kId;
  // Online (or not known yet): the service route.
  open_copy("1");
  docs.open_docs.lock()->clear();
  ASSERT_TRUE(opener.open_document_source("office", id, "Plan.docx").ok());
  ASSERT_EQ(windows.created.size(), 1u);
  EXPECT_EQ(windows.created[0].source.kind, DocSource::Kind::office);

  // Offline without the pack: the service route too (the window waits for the service).
  docs.open_docs.lock()->clear();
  windows.created.clear();
  go_offline();
  engine.pack = false;
  ASSERT_TRUE(opener.open_document_source("office", id, "Plan.docx").ok());
  EXPECT_EQ(windows.created.at(0).source.kind, DocSource::Kind::office);

  // Offline with the pack: the copy, under its cached name, as the copy of that file.
  docs.open_docs.lock()->clear();
  windows.created.clear();
  engine.pack = true;
  ASSERT_TRUE(opener.open_document_source("office", id, "Other name.docx").ok());
  ASSERT_EQ(windows.created.size(), 1u);
  EXPECT_EQ(windows.created[0].source.path, cache());
  EXPECT_EQ(windows.created[0].name, "Plan.docx");
  EXPECT_EQ(windows.created[0].ext, "docx");
  EXPECT_EQ(windows.created[0].cloud_copy_of, id);
  // Asked again: the window is brought forward, no second one.
  ASSERT_TRUE(opener.open_document_source("office", id, "Plan.docx").ok());
  EXPECT_EQ(windows.created.size(), 1u);
  EXPECT_EQ(windows.focused, std::vector<std::string>{*docs.label_for_path(cache())});

  // A file with no copy on disk opens on the service route.
  const std::string other(32, 'e');
  ASSERT_TRUE(opener.open_document_source("office", other, "New.docx").ok());
  EXPECT_EQ(windows.created.back().source.kind, DocSource::Kind::office);
  EXPECT_FALSE(opener.open_offline_copy("../x"));
}

TEST_F(OfflineCopiesTest, ACopyWithoutIndexEntryOpensAsDocument) {
  // The cache file is there, its index entry is not (another start evicted it, say).
  ASSERT_TRUE(copies.write_sealed_copy(cache(), state.bytes("bytes")).ok());
  ASSERT_TRUE(opener.open_offline_copy(kId));
  ASSERT_EQ(windows.created.size(), 1u);
  EXPECT_EQ(windows.created[0].name, "Document.docx");
  EXPECT_EQ(windows.created[0].ext, "docx");
}

}  // namespace
}  // namespace qm::docs
