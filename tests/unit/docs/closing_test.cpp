// Closing documents, their windows and tabs, and quitting: which question is asked, what each
// answer does, the release of linked service copies and the quit carried from one document to
// the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "docs/closing/doc_closing.h"
#include "program_fixture.h"

namespace qm::docs {
namespace {

using Answer = std::optional<std::size_t>;
constexpr Answer kNone = std::nullopt;

struct Closing : testing::ProgramFixture {
  void answer(Answer a) {
    ASSERT_TRUE(f.dialogs.message_answers.answer(a));
    f.window_side.loop.run_pending();
  }
  void close(const std::string& label) {
    program->closing().request_close(label);
    f.window_side.loop.run_pending();
  }
  void loaded_and_modified(const std::string& label) {
    change(label, [](OpenDoc& d) { d.loaded = d.modified = true; });
  }
};

TEST_F(Closing, EachStateGetsItsQuestionAndEachAnswerItsOutcome) {
  struct Row {
    const char* name;
    std::function<void(OpenDoc&)> state;
    bool is_new;
    Answer answer;
    const char* title;  // "" for no question
    const char* text;
    std::vector<std::string> buttons;
    bool closed;
  };
  const std::vector<std::string> kSave = {"Save", "Don't Save", "Cancel"};
  const std::vector<std::string> kDisk = {"Save As\u2026", "Don't Save", "Cancel"};
  const std::vector<std::string> kOffline = {"Keep Open", "Close Anyway"};
  const char* kSaveTitle = "Do you want to save the changes you made to \u201cPlan.docx\u201d?";
  const char* kDiskTitle = "\u201cPlan.docx\u201d could not be saved to disk";
  const char* kOfflineTitle = "\u201cPlan.docx\u201d has edits that are not saved yet";
  const char* kDiskText =
      "Couldn't save \u201cPlan.docx\u201d to disk: Permission denied. Quillmark will keep "
      "retrying.\n\nSave your latest version somewhere else, or close and lose the changes that "
      "are not on disk.";
  const char* kOfflineLocal =
      "Saving needs an internet connection. Your file on disk is safe at its last saved version. "
      "Close anyway and lose the newer edits?";
  auto dirty = [](OpenDoc& d) { d.loaded = d.modified = true; };
  auto failed = [](OpenDoc& d) {
    d.loaded = true;
    d.pending_write = OwedWrite{3, {}};
    d.write_error =
        "Couldn't save \u201cPlan.docx\u201d to disk: Permission denied. Quillmark will keep "
        "retrying.";
  };
  auto offline_dirty = [](OpenDoc& d) {
    d.loaded = d.modified = true;
    d.online = false;
  };
  // A service document has no file on disk to be safe in.
  auto offline_service = [](OpenDoc& d) {
    d.source = DocSource::office(std::string(32, 'e'));
    d.loaded = d.modified = true;
    d.online = false;
  };
  // The page holds a save for the silent service; the window may not have heard yet that the
  // service is silent, and Save cannot be the answer.
  auto save_waits = [](OpenDoc& d) {
    d.source = DocSource::office(std::string(32, 'e'));
    d.loaded = d.modified = d.save_waiting = true;
  };
  const char* kOfflineService =
      "Saving needs an internet connection. Quillmark keeps the version saved before; the newer "
      "edits are only in this window. Close anyway and lose them?";
  const char* kSaveWaits =
      "Quillmark has not answered, so your last save has not reached it. Quillmark keeps the "
      "version saved before; the newer edits are only in this window. Close anyway and lose "
      "them?";
  const std::vector<Row> rows = {
      {"clean", [](OpenDoc& d) { d.loaded = true; }, false, kNone, "", "", {}, true},
      {"not loaded, modified",
       [](OpenDoc& d) { d.modified = true; },
       false,
       kNone,
       "",
       "",
       {},
       true},
      {"dirty, dismissed", dirty, false, kNone, kSaveTitle,
       "Your changes will be lost if you don't save them.", kSave, false},
      {"dirty, Cancel", dirty, false, 2, kSaveTitle, nullptr, kSave, false},
      {"dirty, Don't Save", dirty, false, 1, kSaveTitle, nullptr, kSave, true},
      {"failed write while online", failed, false, 1, kDiskTitle, kDiskText, kDisk, true},
      {"failed write, dismissed", failed, false, kNone, kDiskTitle, nullptr, kDisk, false},
      {"offline, dismissed", offline_dirty, false, kNone, kOfflineTitle, kOfflineLocal, kOffline,
       false},
      {"offline, Keep Open", offline_dirty, false, 0, kOfflineTitle, nullptr, kOffline, false},
      {"offline, Close Anyway", offline_dirty, false, 1, kOfflineTitle, nullptr, kOffline, true},
      {"offline service document", offline_service, false, 0, kOfflineTitle, kOfflineService,
       kOffline, false},
      {"save waiting, Keep Open", save_waits, false, 0, kOfflineTitle, kSaveWaits, kOffline, false},
      {"save waiting, Close Anyway", save_waits, false, 1, kOfflineTitle, kSaveWaits, kOffline,
       true},
      {"offline new document", offline_dirty, true, 1,
       "\u201cUntitled document.docx\u201d has edits that are not saved yet",
       "Saving needs an internet connection. Close anyway and lose this document?", kOffline, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    f.dialogs.message_requests.clear();
    const std::string label = row.is_new ? open_new() : open_local("Plan.docx");
    change(label, row.state);
    docs().quitting = true;
    close(label);
    if (*row.title) {
      ASSERT_EQ(f.dialogs.message_requests.size(), 1u);
      const auto& m = f.dialogs.message_requests[0];
      EXPECT_EQ(m.title, row.title);
      if (row.text) {
        EXPECT_EQ(m.text, row.text);
      }
      EXPECT_EQ(m.buttons, row.buttons);
      EXPECT_EQ(m.parent_label, label);
      answer(row.answer);
      // Every answer that keeps the document open ends a quit.
      if (!row.closed) {
        EXPECT_FALSE(docs().quitting);
      }
    } else {
      EXPECT_TRUE(f.dialogs.message_requests.empty());
    }
    EXPECT_EQ(is_open(label), !row.closed);
    EXPECT_EQ(f.window_side.windows.fake_window(label) == nullptr, row.closed);
    // Nothing was linked, so nothing was released.
    for (const std::string& op : page_ops(label)) EXPECT_EQ(op.find("release"), std::string::npos);
    if (!row.closed) program->closing().finish_close(label);
    docs().quitting = false;
  }
  // Every quit above that closed a document went on, and no document was left: it exited.
  EXPECT_EQ(f.window_side.loop.quit_code(), 0);
}

TEST_F(Closing, ALinkedDocumentIsReleasedFirstAndClosesOnReleasedOrAfterTwoAndAHalfSeconds) {
  const std::string a = open_local("A.docx"), b = open_local("B.docx");
  for (const auto& l : {a, b}) change(l, [](OpenDoc& d) { d.server_id = std::string(32, 'a'); });
  close(a);
  close(b);
  EXPECT_EQ(page_ops(a), std::vector<std::string>{R"({"op":"release"})"});
  EXPECT_TRUE(doc(a).closing);
  // The page answers for the first.
  const core::Caller page{a, a, "https://localhost/desktop/doc"};
  EXPECT_EQ(program->commands().doc_command(page, doc(a).handle, "released"), core::Answer::null());
  EXPECT_FALSE(is_open(a));
  EXPECT_FALSE(f.window_side.windows.fake_window(a));
  // The second never answers.
  f.window_side.loop.advance(2499);
  EXPECT_TRUE(is_open(b));
  f.window_side.loop.advance(1);
  EXPECT_FALSE(is_open(b));
  EXPECT_FALSE(f.window_side.windows.fake_window(b));
  // The first's fallback finds nothing to do.
  EXPECT_NO_FATAL_FAILURE(f.window_side.loop.advance(5000));
  // A service document closes at once though linked.
  program->open_document_main("office", std::string(32, 'c'), "Sales.pptx");
  const std::string office = "doc-2";
  change(office, [](OpenDoc& d) { d.server_id = std::string(32, 'c'); });
  close(office);
  EXPECT_FALSE(is_open(office));
  EXPECT_TRUE(page_ops(office).empty());
}

TEST_F(Closing, AFinishedCloseGivesBackTheHostsFilesAndTheEngineUseOnce) {
  const std::string label = open_local("A.docx");
  change(label, [](OpenDoc& d) { d.engine_held = true; });
  const std::string handle = doc(label).handle;
  close(label);
  program->closing().finish_close(label);
  program->on_doc_window_destroyed(label);
  EXPECT_EQ(host.forgotten, std::vector<std::string>{handle});
  EXPECT_EQ(engine.released, 1);
}

TEST_F(Closing, TheWindowsCloseButtonAsksFirstAndClosesOnlyAfterTheAnswer) {
  const std::string label = open_local("A.docx");
  loaded_and_modified(label);
  f.window_side.windows.fake_window(label)->close();
  f.window_side.loop.run_pending();
  ASSERT_TRUE(f.window_side.windows.fake_window(label));
  // Asked again while the question is up (the close button, a quit), it is not asked twice.
  f.window_side.windows.fake_window(label)->close();
  program->request_quit(*app);
  f.window_side.loop.run_pending();
  ASSERT_EQ(f.dialogs.message_requests.size(), 1u);
  answer(1);  // Don't Save
  EXPECT_FALSE(f.window_side.windows.fake_window(label));
  EXPECT_FALSE(is_open(label));
  EXPECT_EQ(f.window_side.loop.quit_code(), 0);  // the quit asked meanwhile went on
  // The page's own "close" goes the same way.
  const std::string other = open_local("B.docx");
  loaded_and_modified(other);
  const core::Caller page{other, other, "https://localhost/desktop/doc"};
  program->commands().doc_command(page, doc(other).handle, "close");
  EXPECT_EQ(f.dialogs.message_requests.size(), 2u);
  EXPECT_TRUE(is_open(other));
}

TEST_F(Closing, QuitAsksEachDirtyDocumentInTurnAndCancelKeepsTheProgram) {
  const std::string a = open_local("A.docx"), b = open_local("B.docx");
  loaded_and_modified(a);
  loaded_and_modified(b);
  program->request_quit(*app);
  f.window_side.loop.run_pending();
  ASSERT_EQ(f.dialogs.message_requests.size(), 1u);
  answer(1);  // Don't Save: the quit goes on to the other
  ASSERT_EQ(f.dialogs.message_requests.size(), 2u);
  EXPECT_NE(f.dialogs.message_requests[0].title, f.dialogs.message_requests[1].title);
  answer(2);  // Cancel
  EXPECT_EQ(is_open(a) + is_open(b), 1);
  EXPECT_FALSE(docs().quitting);
  EXPECT_FALSE(f.window_side.loop.quit_code());
  f.window_side.loop.advance(10'000);
  EXPECT_FALSE(f.window_side.loop.quit_code());
  // Asked again, "Don't Save" ends the program with code 0.
  program->request_quit(*app);
  f.window_side.loop.run_pending();
  answer(1);
  EXPECT_EQ(f.window_side.loop.quit_code(), 0);
}

TEST_F(Closing, QuitReleasesLinkedDocumentsAndExitsAfterOneAndAHalfSeconds) {
  const std::string linked = open_local("A.docx");
  change(linked, [](OpenDoc& d) {
    d.loaded = true;
    d.server_id = std::string(32, 'a');
  });
  program->request_quit(*app);
  EXPECT_EQ(page_ops(linked), std::vector<std::string>{R"({"op":"release"})"});
  f.window_side.loop.advance(1499);
  EXPECT_FALSE(f.window_side.loop.quit_code());
  f.window_side.loop.advance(1);
  EXPECT_EQ(f.window_side.loop.quit_code(), 0);
}

// A quit's "Save" of a service document whose service then falls silent: the page holds the save
// and the quit would wait for it without end. The close asks again with what is lost: "Close
// Anyway" ends the quit, "Keep Open" ends the quit and keeps the window, whose save still goes
// once the service answers (and then closes nothing).
TEST_F(Closing, AQuitsSaveThatWaitsForTheSilentServiceAsksAgain) {
  for (const std::size_t button : {std::size_t{1}, std::size_t{0}}) {
    SCOPED_TRACE(button == 1 ? "Close Anyway" : "Keep Open");
    f.dialogs.message_requests.clear();
    const std::string label = "doc-" + std::to_string(docs().next_window.load());
    program->open_document_main("office", std::string(32, 'd'), "Report.docx");
    loaded_and_modified(label);
    const std::string handle = doc(label).handle;
    const core::Caller page{label, label, "https://localhost/desktop/doc"};
    program->request_quit(*app);
    f.window_side.loop.run_pending();
    ASSERT_EQ(f.dialogs.message_requests.size(), 1u);
    answer(0);  // Save
    const auto ops = page_ops(label);
    const auto save = std::ranges::find_if(
        ops, [](const std::string& op) { return op.starts_with(R"({"op":"save",)"); });
    ASSERT_NE(save, ops.end());
    program->commands().doc_state(page, DocStateUpdate{.handle = handle, .online = false});
    program->commands().doc_state(page, DocStateUpdate{.handle = handle, .save_waiting = true});
    f.window_side.loop.run_pending();
    ASSERT_EQ(f.dialogs.message_requests.size(), 2u);
    EXPECT_EQ(f.dialogs.message_requests[1].buttons,
              (std::vector<std::string>{"Keep Open", "Close Anyway"}));
    EXPECT_EQ(f.dialogs.message_requests[1].text.substr(0, 65),
              "Quillmark has not answered, so your last save has not reached it.");
    answer(button);
    if (button == 1) {
      EXPECT_FALSE(is_open(label));
      EXPECT_EQ(f.window_side.loop.quit_code(), 0);
      continue;
    }
    EXPECT_TRUE(is_open(label));
    EXPECT_FALSE(docs().quitting);
    // The service answers: the save is done, and the window stays.
    const std::string req = save->substr(save->find("\"req\":") + 6);
    program->commands().doc_saved(page, handle, static_cast<std::uint32_t>(std::stoul(req)), true,
                                  std::nullopt);
    f.window_side.loop.run_pending();
    EXPECT_TRUE(is_open(label));
  }
}

TEST_F(Closing, ASaveAsFromACloseQuestionThatIsCancelledOrRefusedEndsTheQuit) {
  for (const std::optional<std::string>& choice :
       {std::optional<std::string>(), std::optional<std::string>("/tmp/Plan.doc")}) {
    SCOPED_TRACE(choice.value_or("cancelled"));
    const std::string a = open_local("Plan.docx"), other = open_local("Other.docx");
    change(a, [](OpenDoc& d) {
      d.loaded = true;
      d.pending_write = OwedWrite{2, {}};
    });
    change(other, [](OpenDoc& d) { d.loaded = true; });
    program->request_quit(*app);
    f.window_side.loop.run_pending();
    answer(0);  // Save As…
    ASSERT_FALSE(f.dialogs.save_requests.empty());
    ASSERT_TRUE(f.dialogs.save_answers.answer(platform::fake::saved_path(choice)));
    f.window_side.loop.run_pending();
    EXPECT_FALSE(docs().quitting);
    EXPECT_TRUE(is_open(a));
    // A later ordinary close does not carry a quit on.
    close(other);
    EXPECT_FALSE(f.window_side.loop.quit_code());
    program->closing().finish_close(a);
  }
}

TEST_F(Closing, ATabbedWindowAsksForEachTabAtOnceAndClosesWithItsLastTab) {
  // Three documents as tabs of one window.
  platform::Window* w = f.platform.windows.create_window({.label = "doctabs-9"});
  TabWindow tabs;
  for (const char* name : {"A.docx", "B.docx", "C.docx"}) {
    const std::string label = open_local(name);
    OpenDoc d = doc(label);
    f.window_side.windows.fake_window(label)->destroy();  // the record goes with it
    d.loaded = d.modified = true;
    d.tab_window = "doctabs-9";
    (*docs().open_docs.lock())[label] = d;
    w->add_web_view({.label = label});
    tabs.docs.push_back(label);
  }
  tabs.active = tabs.docs[1];
  (*docs().tab_windows.lock())["doctabs-9"] = tabs;
  const std::vector<std::string> labels = tabs.docs;

  w->close();
  f.window_side.loop.run_pending();
  ASSERT_TRUE(f.window_side.windows.fake_window("doctabs-9"));
  ASSERT_EQ(f.dialogs.message_answers.waiting(), 3u);
  EXPECT_EQ(f.dialogs.message_requests[0].parent_label, "doctabs-9");
  // Each question brought its tab forward; the first tab is the one shown when it goes.
  docs().tab_windows.lock()->at("doctabs-9").active = labels[0];
  answer(1);  // the active first tab goes: the one now at its place shows
  EXPECT_FALSE(f.window_side.windows.fake_view(labels[0]));
  EXPECT_EQ(docs().tab_windows.lock()->at("doctabs-9").active, labels[1]);
  EXPECT_TRUE(f.window_side.windows.fake_view(labels[1])->is_visible());
  EXPECT_FALSE(f.window_side.windows.fake_view(labels[2])->is_visible());
  answer(1);
  EXPECT_EQ(docs().tab_windows.lock()->at("doctabs-9").active, labels[2]);
  answer(1);
  EXPECT_FALSE(f.window_side.windows.fake_window("doctabs-9"));
  EXPECT_FALSE(docs().tab_windows.lock()->contains("doctabs-9"));
  EXPECT_TRUE(docs().open_docs.lock()->empty());
}

}  // namespace
}  // namespace qm::docs
