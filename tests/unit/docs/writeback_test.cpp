// Writing the editor's versions back to local files: versions, stamps, outside edits, failures
// and their retry, sealed offline copies.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "docs/writeback/file_stamps.h"
#include "docs/writeback/write_back.h"
#include "support/test_files.h"
#include "util/atomic_write.h"
#include "util/crypto.h"

namespace qm::docs {
namespace {

using qm::testing::TempDir;
using qm::testing::write_text;

// An empty view gives an empty vector, which is how the empty-document test gets its input.
std::vector<std::uint8_t> bytes_of(std::string_view s) {
  return {s.begin(), s.end()};
}

// Flattens each page command into one string, so a test can compare a whole vector and check
// content, order and count in one expectation.
struct RecordingSink final : WriteBackSink {
  void page_command(const std::string& label, const std::string& command_json) override {
    // Malformed JSON throws here and fails the test. Absent level or text keys become empty
    // strings, so a clear command without text is recorded as "doc-0 clear " with its trailing
    // space.
    const auto j = nlohmann::json::parse(command_json);
    pages.push_back(label + " " + j.value("level", "") + " " + j.value("text", "") +
                    (j.contains("action")
                         ? " [" + j.value("button", "") + ":" + j.value("action", "") + "]"
                         : ""));
  }
  void refresh_title(const std::string& label) override { titles.push_back(label); }
  void changed_on_disk(const std::string& label) override { prompts.push_back(label); }
  std::vector<std::string> pages, titles, prompts;
};

// Sets up one open document, "doc-0", whose record matches a real file holding "v0". Versions
// start low enough that a test's first numbered write counts as newer.
struct WriteBackTest : ::testing::Test {
  WriteBackTest() {
    write_text(file, "v0");
    OpenDoc d;
    d.name = "Plan.docx";
    d.ext = "docx";
    d.source = DocSource::local(file);
    // Stamped after the file is written, so the first write-back finds the file as the record
    // describes it. The dereference needs the file to exist.
    d.file_stamp = *file_stamp_of(file);
    (*docs.open_docs.lock())["doc-0"] = d;
  }
  // Returns a copy, and the lock ends with the expression, so a test can look at the record
  // between calls without keeping it locked.
  OpenDoc doc() { return docs.open_docs.lock()->at("doc-0"); }
  WriteStatus write(std::uint64_t v, std::string_view text, bool force = false) {
    return wb.write_back("doc-0", v, bytes_of(text), force);
  }
  // Another program's edit: new bytes and a later modification time.
  void edit_outside(std::string_view text) {
    write_text(file, std::string(text));
    // Five seconds keep the new time distinct even if both writes fall within one tick of the file
    // system's clock. A matching time and size would be taken as unchanged without looking at the
    // bytes.
    std::filesystem::last_write_time(
        file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
  }

  // Declaration order matters: file is built from dir, and wb is built from docs, sink and
  // offline, so they must come first.
  TempDir dir;
  std::filesystem::path file = dir.path() / "Plan.docx";
  Docs docs;
  RecordingSink sink;
  NotReadyOfflineCopies offline;
  WriteBack wb{docs, sink, offline};
};

TEST_F(WriteBackTest, NewerVersionsLandOlderAndEqualOnesAreSkipped) {
  EXPECT_EQ(write(7, "seven"), WriteStatus::written);
  // Kept to show that a skipped version leaves the file alone entirely, rather than rewriting it
  // with the same bytes.
  const auto after7 = std::filesystem::last_write_time(file);
  EXPECT_EQ(write(6, "six"), WriteStatus::skipped);
  EXPECT_EQ(write(7, "seven again"), WriteStatus::skipped);
  EXPECT_EQ(qm::testing::read_file(file), "seven");
  EXPECT_EQ(std::filesystem::last_write_time(file), after7);
  EXPECT_EQ(doc().disk_version, 7u);
  EXPECT_EQ(doc().version, 7u);
  // The stamp must follow the program's own write; a stale one would make the next version look
  // like an outside edit.
  EXPECT_EQ(doc().file_stamp, *file_stamp_of(file));
  // Forced, an old version is written all the same (the person chose their version).
  EXPECT_EQ(write(5, "five", true), WriteStatus::written);
  EXPECT_EQ(qm::testing::read_file(file), "five");
  EXPECT_TRUE(sink.prompts.empty());
  EXPECT_TRUE(sink.pages.empty());
}

TEST_F(WriteBackTest, OtherSourcesOnlyRaiseTheVersion) {
  {
    // The inner scope gives the lock back before write() runs, since the write-back works on the
    // same records.
    auto open = docs.open_docs.lock();
    open->at("doc-0").source = DocSource::office(std::string(32, 'a'));
  }
  EXPECT_EQ(write(4, "x"), WriteStatus::no_target);
  // The version rises to 4 while disk_version stays 0, because nothing reached a local file.
  EXPECT_EQ(doc().version, 4u);
  EXPECT_EQ(doc().disk_version, 0u);
  // A label with no open record is skipped rather than treated as an error.
  EXPECT_EQ(wb.write_back("doc-9", 4, bytes_of("x"), false), WriteStatus::skipped);
  EXPECT_EQ(qm::testing::read_file(file), "v0");
}

TEST_F(WriteBackTest, AFileTouchedWithTheSameBytesIsNoConflict) {
  // The time moves but the bytes stay "v0", so the content comparison has to settle that nobody
  // edited the file.
  std::filesystem::last_write_time(
      file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
  EXPECT_EQ(write(1, "one"), WriteStatus::written);
  EXPECT_EQ(qm::testing::read_file(file), "one");
  EXPECT_TRUE(sink.prompts.empty());
}

TEST_F(WriteBackTest, AnOutsideEditHoldsTheVersionAndPromptsOnce) {
  ASSERT_EQ(write(1, "one"), WriteStatus::written);
  edit_outside("theirs");
  EXPECT_EQ(write(2, "two"), WriteStatus::conflict);
  // The newer version takes the held one's place without a second prompt: after 2 and then 3, the
  // record holds 3 while disk_version is still 1.
  EXPECT_EQ(write(3, "three"), WriteStatus::conflict);
  EXPECT_EQ(sink.prompts, std::vector<std::string>{"doc-0"});
  EXPECT_EQ(qm::testing::read_file(file), "theirs");
  // ASSERT rather than EXPECT, because the next lines dereference the optional.
  ASSERT_TRUE(doc().held_write);
  EXPECT_EQ(doc().held_write->version, 3u);
  EXPECT_EQ(doc().held_write->bytes, bytes_of("three"));
  EXPECT_EQ(doc().version, 3u);
  EXPECT_EQ(doc().disk_version, 1u);
  // Keeping one's own version writes over theirs and clears what was held.
  EXPECT_EQ(write(3, "three", true), WriteStatus::written);
  EXPECT_EQ(qm::testing::read_file(file), "three");
  EXPECT_FALSE(doc().held_write);
}

TEST_F(WriteBackTest, AFailedWriteIsKeptShownAndRetried) {
  // The directory stays writable; taking the write bits off the file itself is enough for the
  // write to be refused.
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  EXPECT_EQ(write(2, "two"), WriteStatus::queued);
  const std::string text =
      "Couldn't save \u201cPlan.docx\u201d to disk: Permission denied. Quillmark will keep "
      "retrying.";
  EXPECT_EQ(doc().write_error, text);
  ASSERT_TRUE(doc().pending_write);
  EXPECT_EQ(doc().pending_write->version, 2u);
  // The bracketed part is the button's label and its action, so this also pins down that the
  // message offers a retry.
  EXPECT_EQ(sink.pages, std::vector<std::string>{"doc-0 error " + text + " [Retry:retry_write]"});
  EXPECT_EQ(sink.titles, std::vector<std::string>{"doc-0"});
  // Still read-only: the retries fail the same way and keep the version, told once only.
  sink.pages.clear();
  wb.retry_write("doc-0");
  wb.retry_write("doc-0");
  EXPECT_TRUE(sink.pages.empty());
  EXPECT_TRUE(doc().pending_write);
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  sink.pages.clear();
  wb.retry_write("doc-0");
  EXPECT_EQ(qm::testing::read_file(file), "two");
  // Success after a failure sends two clears before the info message. The vector comparison fixes
  // that order as well as the count.
  EXPECT_EQ(sink.pages,
            (std::vector<std::string>{"doc-0 clear ", "doc-0 clear ", "doc-0 info Saved to disk"}));
  EXPECT_FALSE(doc().pending_write);
  EXPECT_FALSE(doc().write_error);
  EXPECT_EQ(doc().disk_version, 2u);
  // Nothing owed: a retry does nothing.
  sink.pages.clear();
  wb.retry_write("doc-0");
  EXPECT_TRUE(sink.pages.empty());
}

TEST_F(WriteBackTest, EmptyBytesNeverReplaceADocument) {
  // The file still holds "v0", so zero bytes from the editor are handled as a failed write:
  // queued, with an error shown, and the file left intact.
  EXPECT_EQ(write(2, ""), WriteStatus::queued);
  EXPECT_EQ(qm::testing::read_file(file), "v0");
  EXPECT_EQ(doc().write_error,
            "Couldn't save \u201cPlan.docx\u201d to disk: the editor handed over an empty "
            "document. Quillmark will keep retrying.");
  EXPECT_EQ(sink.pages.size(), 1u);
  // The editor's next real version lands; an empty file may be written empty.
  EXPECT_EQ(write(3, "three"), WriteStatus::written);
  EXPECT_FALSE(doc().write_error);
  write_text(file, "");
  {
    auto open = docs.open_docs.lock();
    // Restamping makes the emptied file the known state. Otherwise version 4 would meet what looks
    // like an outside edit instead of testing an empty write over an empty file.
    open->at("doc-0").file_stamp = *file_stamp_of(file);
  }
  EXPECT_EQ(write(4, ""), WriteStatus::written);
}

TEST_F(WriteBackTest, OfflineCopiesWaitForTheOfflineState) {
  const auto copy = dir.path() / "x.qmcache";
  {
    auto open = docs.open_docs.lock();
    open->at("doc-0").source = DocSource::local(copy);
    // The copy does not exist yet, so there is no stamp to compare with.
    open->at("doc-0").file_stamp.reset();
  }
  // The record's ext is still "docx"; the path's .qmcache ending is what sends the bytes to the
  // offline copies, which answer "not ready". The version then waits like any other failed write,
  // and no file is left behind.
  EXPECT_EQ(write(1, "sealed?"), WriteStatus::queued);
  EXPECT_FALSE(std::filesystem::exists(copy));
  ASSERT_TRUE(doc().pending_write);
  EXPECT_EQ(
      doc().write_error,
      "Couldn't save \u201cx.qmcache\u201d to disk: not ready. Quillmark will keep retrying.");
}

// A sealed copy's writer that lets the person's Save As land while the bytes go to disk, as the UI
// thread may while a write-back holds no record lock.
struct SaveAsDuringTheWrite final : offline::OfflineCopies {
  util::Status write_sealed_copy(const std::filesystem::path& path,
                                 std::span<const std::uint8_t> bytes) override {
    // The bytes land first, then the Save As runs, then the result is reported. A failure set in
    // fail_with is therefore returned even though the file was written, which lets both outcomes
    // share one path.
    const auto written = util::atomic_write(path, bytes);
    // Calling an empty std::function would throw, so the hook is optional.
    if (during) during();
    return fail_with.empty() ? written : util::fail(fail_with);
  }
  void queue_upload(const std::string&, const std::string&) override {}
  util::Result<util::Bytes> read_offline_copy(const std::filesystem::path&) override {
    return util::fail("unused");
  }
  std::optional<std::filesystem::path> cloud_cache_path(const std::string&) override {
    return std::nullopt;
  }
  std::vector<offline::CloudCopy> cloud_cache_entries() override { return {}; }
  bool service_offline() override { return false; }
  // Runs on the writing thread in the middle of write_back and takes the record lock itself, so
  // write_back must not be holding that lock at this point.
  std::function<void()> during;
  std::string fail_with;
};

// A write of version 2 to the sealed copy is under way when the record moves to another file at
// version 3. The late result, good or bad, must not touch the record: success would put back an
// older version and the wrong stamp, and failure would queue a retry and show an error for a file
// the document has left.
TEST(WriteBackRace, AResultIsStoredOnlyForTheFileItWasWrittenTo) {
  TempDir dir;
  const auto copy = dir.path() / "Plan.qmcache";
  const auto saved_as = dir.path() / "Plan (saved).docx";
  write_text(copy, "v1 sealed");
  for (const bool write_fails : {false, true}) {
    SCOPED_TRACE(write_fails ? "the write failed" : "the write landed");
    Docs docs;
    RecordingSink sink;
    SaveAsDuringTheWrite disk;
    WriteBack wb{docs, sink, disk};
    OpenDoc d;
    d.name = "Plan.docx";
    d.source = DocSource::local(copy);
    d.disk_version = 1;
    d.version = 1;
    (*docs.open_docs.lock())["doc-0"] = d;
    // Rewritten in each round, because the previous one leaves "v4" in this file.
    write_text(saved_as, "v3 from the save as");
    const FileStamp saved_stamp = *file_stamp_of(saved_as);
    if (write_fails) disk.fail_with = "No space left on device";
    disk.during = [&] {
      auto open = docs.open_docs.lock();
      OpenDoc& r = open->at("doc-0");
      r.source = DocSource::local(saved_as);
      r.name = "Plan (saved).docx";
      r.file_stamp = saved_stamp;
      // Both become 3, since a Save As puts the current version on disk.
      r.version = r.disk_version = 3;
    };
    wb.write_back("doc-0", 2, bytes_of("v2"), false);
    const OpenDoc after = docs.open_docs.lock()->at("doc-0");
    EXPECT_EQ(after.source.path, saved_as);
    EXPECT_EQ(after.file_stamp, saved_stamp);
    EXPECT_EQ(after.disk_version, 3u);
    EXPECT_FALSE(after.pending_write);
    EXPECT_FALSE(after.write_error);
    EXPECT_EQ(qm::testing::read_file(saved_as), "v3 from the save as");
    // The next version goes to the new file without a false "changed on disk".
    disk.during = nullptr;
    // In the second round fail_with is still set, yet this write succeeds: the target is now a
    // .docx, which does not go through the sealed writer.
    EXPECT_EQ(wb.write_back("doc-0", 4, bytes_of("v4"), false), WriteStatus::written);
    EXPECT_EQ(qm::testing::read_file(saved_as), "v4");
    EXPECT_TRUE(sink.prompts.empty());
  }
}

TEST(FileStamps, UnchangedWithoutReadingSameContentOrChanged) {
  TempDir dir;
  const auto f = dir.path() / "a.odt";
  write_text(f, "abc");
  const FileStamp stamp = *file_stamp_of(f);
  EXPECT_EQ(stamp.size, 3u);
  ASSERT_TRUE(stamp.modified);
  EXPECT_EQ(file_stamp_changed(f, stamp)->change, StampChange::unchanged);
  // A stored stamp with the right time but another hash is believed without reading: the time
  // and size say nothing changed.
  FileStamp wrong_hash = stamp;
  // Flipping one bit guarantees a hash that differs from the file's.
  wrong_hash.sha256[0] ^= 1;
  EXPECT_EQ(file_stamp_changed(f, wrong_hash)->change, StampChange::unchanged);
  FileStamp no_time = wrong_hash;
  no_time.modified.reset();
  // With no stored time the shortcut is unavailable, so the hash decides, and the wrong one
  // reports a change.
  EXPECT_EQ(file_stamp_changed(f, no_time)->change, StampChange::changed);
  std::filesystem::last_write_time(
      f, std::filesystem::last_write_time(f) + std::chrono::nanoseconds(1));
  // A difference of one nanosecond is enough to force the content check. The result carries a
  // fresh stamp with the new time for the caller to keep.
  const auto touched = file_stamp_changed(f, stamp);
  EXPECT_EQ(touched->change, StampChange::same_content);
  EXPECT_NE(touched->fresh->modified, stamp.modified);
  std::filesystem::remove(f);
  // A missing file yields a failed result, not a "changed" one, so callers must test the result
  // before reading it.
  EXPECT_FALSE(file_stamp_changed(f, stamp));
}

TEST(FileStamps, AFileGrownPastTheReadLimitCountsAsChangedUnread) {
  TempDir dir;
  const auto f = dir.path() / "big.docx";
  write_text(f, "");
  // One byte past the limit, the smallest size that counts as too large.
  std::filesystem::resize_file(f, kMaxStampedBytes + 1);  // sparse: zeros without the disk
  const FileStamp stamp = *file_stamp_of(f);
  EXPECT_EQ(stamp.size, kMaxStampedBytes + 1);
  // Taking a stamp still hashes the whole file whatever its size; the limit applies when a stamp
  // is compared.
  EXPECT_EQ(stamp.sha256, util::sha256(std::vector<std::uint8_t>(kMaxStampedBytes + 1, 0)));
  // Only touched, the same bytes: too large to read, so changed all the same.
  std::filesystem::last_write_time(f,
                                   std::filesystem::last_write_time(f) + std::chrono::seconds(1));
  // Size and hash would both match, so this answer comes from the limit alone: a large file with a
  // new time is reported as changed rather than read.
  EXPECT_EQ(file_stamp_changed(f, stamp)->change, StampChange::changed);
}

}  // namespace
}  // namespace qm::docs
