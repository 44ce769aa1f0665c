// Changes on disk: the watcher's rounds over real files, their timing, and the answers to the
// changed-on-disk question.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>
#include <utility>

#include <sys/stat.h>

#include "docs/disk/disk_conflicts.h"
#include "docs/disk/disk_watcher.h"
#include "docs/writeback/file_stamps.h"
#include "platform/fake/fake_event_loop.h"
#include "platform/fake/fake_folder_monitor.h"
#include "program_fixture.h"
#include "support/run_until.h"

namespace qm::docs {
namespace {

using qm::testing::read_file;
using qm::testing::write_text;

// Copies the characters without a terminating null, so the result compares equal to the bytes of a
// file holding the same text.
std::vector<std::uint8_t> bytes_of(std::string_view s) {
  return {s.begin(), s.end()};
}

// Another program's edit: new bytes and a later modification time.
void edit_outside(const std::filesystem::path& file, const std::string& text) {
  write_text(file, text);
  // Two writes may fall within one tick of the file system's clock. Moving the time 5 s past the
  // fresh write makes the edit visible by its time even when the text is unchanged, as when "v0"
  // is written over "v0".
  std::filesystem::last_write_time(
      file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
}

// Stands in for the page and window side of WriteBack. It keeps commands and conflict questions
// for the tests and drops title changes.
struct NullSink final : WriteBackSink {
  void page_command(const std::string&, const std::string& command) override {
    // The flag is cleared before the throw, so one call fails and later ones go through. The
    // failing command is not recorded, and a test can wait for the flag to drop to learn that the
    // throw has happened.
    if (std::exchange(throw_next, false)) throw std::runtime_error("the page went away");
    pages.push_back(command);
  }
  bool throw_next = false;
  void refresh_title(const std::string&) override {}
  // These are questions WriteBack raises itself. The watcher's go to RecordingChanges, so a test
  // can tell which side asked.
  void changed_on_disk(const std::string& label) override { prompts.push_back(label); }
  std::vector<std::string> pages, prompts;
};

// Notes what the watcher asks for without acting on it: no box opens and no reload resets the
// document's record.
struct RecordingChanges final : DiskChanges {
  void prompt_changed_on_disk(const std::string& label, bool from_watcher) override {
    prompts.push_back(label + (from_watcher ? " watcher" : " write-back"));
  }
  void reload_from_disk(const std::string& label, const std::string& text) override {
    reloads.push_back(label + " " + text);
  }
  std::vector<std::string> prompts, reloads;
};

// Runs a DiskWatcher and a real WriteBack over a real file with one document, "doc-0". The event
// loop and the folder monitor are fakes, so a test decides when time passes and when a folder
// change is reported.
struct Watcher : ::testing::Test {
  Watcher() {
    write_text(file, "v0");
    OpenDoc d;
    d.name = "Plan.docx";
    d.source = DocSource::local(file);
    // Taken after the write above, so the record starts out in step with the disk. The dereference
    // needs the file to exist.
    d.file_stamp = *file_stamp_of(file);
    d.loaded = true;
    (*docs.open_docs.lock())["doc-0"] = d;
  }
  // Returns a copy made under the lock. It does not follow later changes, so tests call it again
  // for each check.
  OpenDoc doc() { return docs.open_docs.lock()->at("doc-0"); }
  template <typename F>
  void change(F f) {
    // The lock is held until f returns, so f should work on the record it is given and not come
    // back through doc() or change().
    f(docs.open_docs.lock()->at("doc-0"));
  }
  // Runs one round here and what it handed to the UI thread.
  void round() {
    // The round runs on the test's own thread, so its result is complete on return. Prompts and
    // reloads are posted to the loop and reach RecordingChanges only when the loop runs.
    folders = watcher.round();
    loop.run_pending();
  }
  // Waits for rounds on the pool: runs posted work until `done` holds.
  bool settle(const std::function<bool()>& done) {
    // The five seconds are real time, a limit for work on pool threads.
    return qm::testing::run_until(
        done, [&] { return loop.run_pending(); }, std::chrono::seconds(5));
  }

  qm::testing::TempDir dir;
  std::filesystem::path file = dir.path() / "Plan.docx";
  Docs docs;
  NullSink sink;
  NotReadyOfflineCopies offline;
  WriteBack wb{docs, sink, offline};
  RecordingChanges changes;
  platform::fake::EventLoop loop;
  platform::fake::FakeFolderMonitor monitor;
  // Declared after everything it is given, so it is built after those objects and destroyed before
  // them.
  DiskWatcher watcher{docs, wb, changes, loop, util::WorkerPool::global(), &monitor};
  std::vector<std::filesystem::path> folders;
};

// Each row starts with a file holding "v0" and a loaded record whose stamp matches it. The row
// then alters the record, alters the file, and one round decides what follows.
TEST_F(Watcher, ARoundReloadsCleanDocumentsAsksForDirtyOnesAndLeavesTheRestAlone) {
  struct Row {
    const char* name;
    std::function<void(OpenDoc&)> state;
    std::function<void(const std::filesystem::path&)> disk;
    std::vector<std::string> prompts, reloads;
    bool stamp_renewed;
  };
  auto dirty = [](OpenDoc& d) { d.modified = true; };
  auto clean = [](OpenDoc&) {};
  auto replaced = [](const std::filesystem::path& p) { edit_outside(p, "theirs"); };
  // Only the time differs here. The expected silence shows that the contents are compared before a
  // dirty document leads to a question.
  auto touched = [](const std::filesystem::path& p) { edit_outside(p, "v0"); };
  const std::string reload = std::string("doc-0 ") + kChangedOnDiskNotice;
  // The stamp is renewed only where the bytes prove unchanged. After a real replacement it stays
  // old: a question is still open, or the reload, which is merely recorded here, would deal with
  // it. A deleted file leads to neither a question nor a reload.
  const std::vector<Row> rows = {
      {"clean replaced", clean, replaced, {}, {reload}, false},
      {"dirty replaced", dirty, replaced, {"doc-0 watcher"}, {}, false},
      {"dirty touched, same bytes", dirty, touched, {}, {}, true},
      {"dirty, file deleted",
       dirty,
       [](const auto& p) { std::filesystem::remove(p); },
       {},
       {},
       false},
      {"not loaded", [](OpenDoc& d) { d.loaded = false; }, replaced, {}, {}, false},
      {"closing", [](OpenDoc& d) { d.closing = true; }, replaced, {}, {}, false},
      {"prompt already up",
       [](OpenDoc& d) { d.conflict_prompted = true; },
       replaced,
       {},
       {},
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // An earlier row may have replaced or deleted the file.
    write_text(file, "v0");
    change([&](OpenDoc& d) {
      // Assigning a whole new record clears flags left by the row before, such as
      // conflict_prompted.
      d = OpenDoc{.name = "Plan.docx", .source = DocSource::local(file)};
      d.file_stamp = *file_stamp_of(file);
      d.loaded = true;
      // Applied last so that a row can override the defaults, as "not loaded" does with loaded.
      row.state(d);
    });
    const FileStamp before = *doc().file_stamp;
    changes.prompts.clear();
    changes.reloads.clear();
    row.disk(file);
    round();
    EXPECT_EQ(changes.prompts, row.prompts);
    EXPECT_EQ(changes.reloads, row.reloads);
    EXPECT_EQ(doc().file_stamp != before, row.stamp_renewed);
    if (row.stamp_renewed) {
      // The check above only shows that the stamp changed, which an empty one would satisfy too.
      // This one requires the stamp of the file as it is now.
      EXPECT_EQ(doc().file_stamp, *file_stamp_of(file));
    }
    // A second round asks nothing more.
    changes.prompts.clear();
    if (!row.reloads.empty()) continue;  // the reload would have reset the record
    // For "dirty replaced" the file still differs from the stamp. The conflict_prompted mark from
    // the first round is what keeps this one quiet.
    round();
    EXPECT_TRUE(changes.prompts.empty());
  }
  // The folder of every watched file is handed to the folder monitor.
  change([](OpenDoc& d) { d.conflict_prompted = false; });
  // A document whose question is up is left out of the snapshot, and the last row left that mark
  // set. It had to be cleared for the document's folder to be reported.
  round();
  EXPECT_EQ(folders, std::vector<std::filesystem::path>{dir.path()});
}

TEST_F(Watcher, AnOwedWriteIsRetriedEveryRoundAndOwnWriteBacksNeverReadAsAnotherApps) {
  change([](OpenDoc& d) {
    d.modified = true;
    d.version = 2;
    d.pending_write = OwedWrite{2, bytes_of("mine")};
  });
  round();
  // The round itself wrote the owed bytes. The record then shows version 2 as the one on disk,
  // with nothing pending.
  EXPECT_EQ(read_file(file), "mine");
  EXPECT_FALSE(doc().pending_write);
  EXPECT_EQ(doc().disk_version, 2u);

  // A write-back lands between the snapshot and the comparison: the file changed, but by this
  // program, so it is neither asked about nor reloaded.
  const std::vector<WatchEntry> seen = watch_snapshot(docs);
  ASSERT_EQ(seen.size(), 1u);
  // The file goes from 4 bytes to 12, so it differs from the snapshot in length as well, whatever
  // the clock's resolution.
  ASSERT_EQ(wb.write_back("doc-0", 3, bytes_of("mine, longer"), false), WriteStatus::written);
  watcher.check(seen);
  loop.run_pending();
  // A foreign change to a clean document leads to a reload instead of a question, so the same
  // outdated snapshot is checked again to cover that branch.
  change([](OpenDoc& d) { d.modified = false; });
  watcher.check(seen);
  loop.run_pending();
  EXPECT_TRUE(changes.prompts.empty());
  EXPECT_TRUE(changes.reloads.empty());
  EXPECT_TRUE(sink.prompts.empty());
}

TEST_F(Watcher, RoundsComeEveryThreeSecondsAfterTheLastAndAFolderChangeBringsTheNextForward) {
  // A dirty document answers a foreign change with a prompt, so the tests below can count rounds
  // that noticed something by counting prompts.
  change([](OpenDoc& d) { d.modified = true; });
  watcher.start();
  edit_outside(file, "one");
  loop.advance(2999);
  loop.run_pending();
  EXPECT_TRUE(changes.prompts.empty());
  loop.advance(1);
  // The 3000th millisecond starts the round on the pool, so its prompt has to be waited for.
  ASSERT_TRUE(settle([&] { return !changes.prompts.empty(); }));
  EXPECT_EQ(monitor.folders, std::vector<std::filesystem::path>{dir.path()});
  ASSERT_EQ(loop.timer_count(), 1u);  // the next round waits its 3 s again

  // The prompt was answered; another app changes the file; the folder monitor tells at once.
  change([](OpenDoc& d) { d.conflict_prompted = false; });
  edit_outside(file, "two, longer");
  // The loop's clock is not advanced here, so the prompt can only come from the monitor's report.
  monitor.change();
  ASSERT_TRUE(settle([&] { return changes.prompts.size() == 2; }));
  // Waits until the round is over and the next one is scheduled, so the following reports meet a
  // watcher at rest.
  ASSERT_TRUE(settle([&] { return loop.timer_count() == 1; }));
  // Told while a round runs, the next round follows it, never beside it.
  change([](OpenDoc& d) { d.conflict_prompted = false; });
  edit_outside(file, "three, longer still");
  monitor.change();
  monitor.change();
  ASSERT_TRUE(settle([&] { return changes.prompts.size() == 3; }));
  ASSERT_TRUE(settle([&] { return loop.timer_count() == 1; }));
  // The second report brings no fourth prompt, because the question raised for this edit is still
  // marked as up.
  EXPECT_EQ(changes.prompts.size(), 3u);
}

TEST_F(Watcher, ARoundThatFailsIsLoggedAndTheNextStillRuns) {
  change([](OpenDoc& d) {
    d.version = 2;
    d.pending_write = OwedWrite{2, bytes_of("mine")};
  });
  // Without write permission the owed write cannot be made and stays pending.
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  sink.throw_next = true;
  ::testing::internal::CaptureStderr();
  watcher.start();
  loop.advance(3000);
  // Both conditions are needed: the cleared flag shows that the sink threw, the timer that the
  // failed round still scheduled its successor.
  ASSERT_TRUE(settle([&] { return !sink.throw_next && loop.timer_count() == 1; }));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[docs] disk watcher: the page went away\n");
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  loop.advance(3000);
  // The owed write outlived the failed round, so the next one makes it now that the file is
  // writable again.
  ASSERT_TRUE(settle([&] { return doc().disk_version == 2; }));
  EXPECT_EQ(read_file(file), "mine");
}

TEST(DiskTexts, CopyNamesAndChosenFiles) {
  EXPECT_EQ(copy_suggested_name("Plan.docx"), "Plan (my copy).docx");
  // With no extension the dot is still added, followed by nothing.
  EXPECT_EQ(copy_suggested_name("README"), "README (my copy).");
  // The split is at the last dot: "a.b" is the stem and "xlsx" the extension.
  EXPECT_EQ(copy_suggested_name("a.b.xlsx"), "a.b (my copy).xlsx");
  // An answer may be a plain path or a file URI. URI escapes are decoded, so "%20" becomes a
  // space, and the host must be empty or "localhost". Another host, another scheme or an empty
  // answer gives no path.
  const std::vector<std::pair<std::string, std::optional<std::filesystem::path>>> chosen = {
      {"/home/a/Plan (my copy).docx", "/home/a/Plan (my copy).docx"},
      {"file:///home/a/Plan%20copy.docx", "/home/a/Plan copy.docx"},
      {"file://localhost/home/a/x.docx", "/home/a/x.docx"},
      {"file://server/share/x.docx", std::nullopt},
      {"smb://server/share/x.docx", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [answer, path] : chosen) EXPECT_EQ(chosen_copy_path(answer), path) << answer;
  const auto m = changed_on_disk_request("Plan.docx", true, "doc-3");
  EXPECT_EQ(m.title, "\u201cPlan.docx\u201d was changed on disk");
  EXPECT_EQ(m.kind, platform::MessageKind::warning);
  EXPECT_EQ(m.buttons, (std::vector<std::string>{"Keep Mine", "Reload", "Save as Copy\u2026"}));
  EXPECT_NE(m.text, changed_on_disk_request("Plan.docx", false, "doc-3").text);
  EXPECT_NE(m.text.find("at the next save"), std::string::npos);
  // The numbers are positions in the button list checked above, so reordering the buttons means
  // changing this mapping too.
  EXPECT_EQ(disk_answer_of(0), DiskAnswer::keep_mine);
  EXPECT_EQ(disk_answer_of(1), DiskAnswer::reload);
  EXPECT_EQ(disk_answer_of(2), DiskAnswer::save_copy);
  // Closing the box counts as Save as Copy, the choice that discards neither version.
  EXPECT_EQ(disk_answer_of(std::nullopt), DiskAnswer::save_copy);
}

// Sets up a real conflict in the whole program: the page is at version 4, the disk last received
// version 3, and another program has since written "theirs".
struct Conflicts : testing::ProgramFixture {
  Conflicts() {
    label = open_local("Plan.docx");
    change(label, [&](OpenDoc& d) {
      d.loaded = d.modified = true;
      d.version = 4;
      d.disk_version = 3;
      // Must be read before the outside edit below. Taken afterwards, it would match "theirs" and
      // there would be no conflict to see.
      d.file_stamp = *file_stamp_of(file);
    });
    edit_outside(file, "theirs");
  }
  // The question as a write-back raises it (with the version it held back) or the watcher; both
  // mark it asked first.
  void ask(bool held) {
    change(label, [&](OpenDoc& d) {
      // Version 5 is one past the record's 4, so a later disk_version of 5 proves that the held
      // write is the one that landed.
      if (held) d.held_write = OwedWrite{5, bytes_of("mine")};
      d.conflict_prompted = true;
    });
    program->disk_conflicts().prompt_changed_on_disk(label, !held);
  }
  void answer(std::optional<std::size_t> button) {
    // A fatal failure here leaves only this helper, and the test itself goes on. It fails when no
    // box is waiting for an answer.
    ASSERT_TRUE(f.dialogs.message_answers.answer(button));
    f.window_side.loop.run_pending();
  }
  bool settle(const std::function<bool()>& done) {
    const auto turn = [&] { return f.window_side.loop.run_pending(); };
    return qm::testing::run_until(done, turn, std::chrono::seconds(5));
  }
  // Matches part of a command, so a test can name one field without spelling out the rest.
  bool page_got(const std::string& op) {
    for (const std::string& o : page_ops(label)) {
      if (o.find(op) != std::string::npos) return true;
    }
    return false;
  }
  std::string label;
  std::filesystem::path file = dir.path() / "Plan.docx";
};

TEST_F(Conflicts, KeepMineWritesTheHeldVersionOverTheirs) {
  ask(true);
  ASSERT_EQ(f.dialogs.message_requests.size(), 1u);
  EXPECT_NE(f.dialogs.message_requests[0].text.find("(replaces the file on disk)"),
            std::string::npos);
  answer(0);
  // The file and the record are waited for separately, since the new bytes can be seen before the
  // record is updated.
  ASSERT_TRUE(settle([&] { return read_file(file) == "mine"; }));
  ASSERT_TRUE(settle([&] { return doc(label).disk_version == 5; }));
  EXPECT_FALSE(doc(label).conflict_prompted);
  EXPECT_FALSE(doc(label).held_write);
}

TEST_F(Conflicts, KeepMineAfterTheWatchersQuestionLetsTheNextSaveReplaceTheFile) {
  ask(false);
  answer(0);
  // The watcher's question comes with no bytes to write, so the page is asked for its version.
  ASSERT_TRUE(settle([&] { return page_got(R"({"op":"sync"})"); }));
  // Version 0 marks the page's version 4 as not on disk, and the renewed stamp accepts "theirs" as
  // the known state, so the next save is not taken for a conflict. Until then the file is
  // untouched.
  EXPECT_EQ(doc(label).disk_version, 0u);
  EXPECT_EQ(doc(label).file_stamp, *file_stamp_of(file));
  EXPECT_EQ(read_file(file), "theirs");
}

TEST_F(Conflicts, ReloadDropsTheHeldVersionAndShowsTheDisksOne) {
  ask(true);
  answer(1);
  EXPECT_TRUE(page_got(R"({"op":"reload","text":"Reloaded the version on disk"})"));
  EXPECT_FALSE(doc(label).held_write);
  // The record stays unloaded and without a stamp until the page has loaded the file again, and
  // the watcher leaves unloaded documents alone meanwhile.
  EXPECT_FALSE(doc(label).loaded);
  EXPECT_FALSE(doc(label).file_stamp);
}

TEST_F(Conflicts, ClosingTheBoxOpensSaveAsCopyAndEachAnswerKeepsTheVersionSomewhere) {
  struct Row {
    const char* name;
    bool held;
    std::function<std::optional<std::string>()> choice;
    std::string copy_text;  // what the copy holds afterwards; "" for no copy
    bool owed;              // the held version waits as the pending write, with the notice
    const char* box;        // an error box's title, or ""
  };
  const std::filesystem::path copy = dir.path() / "Plan (my copy).docx";
  // In three rows no copy is made and the held version becomes the pending write. Only the folder
  // that is not there also brings an error box, because a write was tried. The address on another
  // computer yields no path and ends like a cancel.
  const std::vector<Row> rows = {
      {"cancelled", true, [] { return std::nullopt; }, "", true, ""},
      {"chosen", true, [&] { return copy.string(); }, "mine", false, ""},
      {"a folder that is not there", true,
       [&] { return (dir.path() / "gone" / "x.docx").string(); }, "", true,
       "Couldn't save the copy"},
      {"another computer's file", true, [] { return "file://server/x.docx"; }, "", true, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    f.dialogs.message_requests.clear();
    f.dialogs.save_requests.clear();
    // A copy left by an earlier row must not satisfy this row's check. Removing a file that does
    // not exist is no error.
    std::filesystem::remove(copy);
    ask(row.held);
    answer(std::nullopt);  // dismissed
    ASSERT_EQ(f.dialogs.save_requests.size(), 1u);
    // The question stands while its dialog is up: the watcher asks nothing on top of it.
    EXPECT_TRUE(doc(label).conflict_prompted);
    const auto& r = f.dialogs.save_requests[0];
    EXPECT_EQ(r.title, "Save as Copy");
    EXPECT_EQ(r.suggested_name, "Plan (my copy).docx");
    ASSERT_EQ(r.filters.size(), 1u);
    EXPECT_EQ(r.filters[0].name, "Document");
    EXPECT_EQ(r.filters[0].patterns, std::vector<std::string>{"*.docx"});
    EXPECT_EQ(r.start_folder, dir.path().string());
    ASSERT_TRUE(f.dialogs.save_answers.answer(platform::fake::saved_path(row.choice())));
    // The mark is cleared on every outcome, so it serves as the common sign that the answer has
    // been dealt with.
    ASSERT_TRUE(settle([&] { return !doc(label).conflict_prompted; }));
    if (!row.copy_text.empty()) {
      ASSERT_TRUE(settle([&] { return page_got("Saved your version as a copy"); }));
      EXPECT_EQ(read_file(copy), row.copy_text);
      // The document now edits the copy, and later saves go there.
      EXPECT_EQ(doc(label).source.path, copy);
      EXPECT_EQ(doc(label).disk_version, 5u);
    }
    if (row.owed) {
      ASSERT_TRUE(settle([&] { return doc(label).pending_write.has_value(); }));
      EXPECT_EQ(doc(label).pending_write->bytes, bytes_of("mine"));
      EXPECT_EQ(doc(label).write_error, kNotOnDiskYet);
      EXPECT_TRUE(page_got(
          R"({"op":"notice","level":"error","text":"Your latest version is not on disk yet.","button":"Save as Copy…","action":"save_copy"})"));
    }
    if (*row.box) {
      // The first request is the conflict question, so the error box is the second.
      ASSERT_TRUE(settle([&] { return f.dialogs.message_requests.size() == 2; }));
      EXPECT_EQ(f.dialogs.message_requests[1].title, row.box);
      // Left open, this box would still be waiting when the next row answers its question.
      ASSERT_TRUE(f.dialogs.message_answers.answer(std::nullopt));
    }
    // Back to the file on disk for the next row.
    change(label, [&](OpenDoc& d) {
      // The "chosen" row moved the document to the copy, and the rows that owe a write left it
      // pending with its error.
      d.source = DocSource::local(file);
      d.name = "Plan.docx";
      d.pending_write.reset();
      d.write_error.reset();
    });
  }
}

TEST_F(Conflicts, ACopyChosenWithoutAHeldVersionIsExportedFromThePage) {
  ask(false);
  answer(2);
  ASSERT_TRUE(f.dialogs.save_answers.answer(
      platform::fake::saved_path((dir.path() / "Mine.docx").string())));
  f.window_side.loop.run_pending();
  // With no held bytes the program has nothing to write itself. The page must produce them, in the
  // format of the chosen name.
  EXPECT_TRUE(page_got(R"("op":"export")"));
  EXPECT_TRUE(page_got(R"("fmt":"docx")"));
  // Nothing was held, so nothing is owed after a cancel either.
  ask(false);
  answer(2);
  ASSERT_TRUE(f.dialogs.save_answers.answer(std::nullopt));
  f.window_side.loop.run_pending();
  EXPECT_FALSE(doc(label).pending_write);
}

// Until the copy is written the document still edits the file the question was about: neither
// the watcher nor a write-back asks it again meanwhile. The copy written ends the question and
// what was held back from the old file; an export that fails lets it be asked again.
TEST_F(Conflicts, TheQuestionStandsUntilTheCopyIsWritten) {
  const auto copy = dir.path() / "Mine.docx";
  ask(false);
  answer(2);
  ASSERT_TRUE(f.dialogs.save_answers.answer(platform::fake::saved_path(copy.string())));
  ASSERT_TRUE(page_got(R"("op":"export")"));
  EXPECT_TRUE(watch_snapshot(docs()).empty());
  // The write is refused while the question stands, and the second question it might have raised
  // is ruled out below.
  EXPECT_EQ(program->write_back().write_back(label, 5, bytes_of("mine"), false),
            WriteStatus::conflict);
  f.window_side.loop.run_pending();
  EXPECT_EQ(f.dialogs.message_requests.size(), 1u);
  // The counter still holds the number given to the export just requested, so it must be read
  // before another request is made.
  ASSERT_TRUE(program->exports().export_data({label, docs().next_req.load(), 5, bytes_of("mine")}));
  f.window_side.loop.run_pending();
  EXPECT_EQ(read_file(copy), "mine");
  EXPECT_EQ(read_file(file), "theirs");
  OpenDoc d = doc(label);
  EXPECT_EQ(d.source.path, copy);
  // The refused write was meant for the old file. With the copy written it no longer applies.
  EXPECT_FALSE(d.held_write);
  EXPECT_FALSE(d.conflict_prompted);
  EXPECT_EQ(d.disk_version, d.version);
  EXPECT_EQ(f.dialogs.message_requests.size(), 1u);

  change(label, [&](OpenDoc& o) {
    o.source = DocSource::local(file);
    o.name = "Plan.docx";
  });
  ask(false);
  answer(2);
  ASSERT_TRUE(f.dialogs.save_answers.answer(platform::fake::saved_path(copy.string())));
  EXPECT_TRUE(doc(label).conflict_prompted);
  program->exports().export_failed(label, docs().next_req.load(), "the page could not export");
  // With the mark cleared and the source still the old file, a later round or write-back can raise
  // the question again.
  EXPECT_FALSE(doc(label).conflict_prompted);
  EXPECT_EQ(doc(label).source.path, file);
}

}  // namespace
}  // namespace qm::docs
