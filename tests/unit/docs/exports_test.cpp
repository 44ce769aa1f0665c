// Save, Save As, conversions, export copies and print jobs: the format list, the checked choice,
// the page's answers and where the bytes go.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "docs/export/doc_exports.h"
#include "docs/export/save_formats.h"
#include "docs/print/print_jobs.h"
#include "platform/fake/fake_dialogs.h"
#include "platform/fake/fake_user_folders.h"
#include "support/test_files.h"
#include "util/crypto.h"

namespace qm::docs {
namespace {

using qm::testing::TempDir;

// Copies the characters unchanged, so the page's bytes can be written as plain text in the tests.
std::vector<std::uint8_t> bytes_of(std::string_view s) {
  return {s.begin(), s.end()};
}

// Every act as one line: "page <op> <level/req> <text/fmt>", "box <title>: <text>", …
struct RecordingSink final : ExportSink {
  // Missing fields fall back to "" or 0, which is why a notice without text is logged as "notice
  // clear " with a trailing space. Text that is not JSON makes the parse throw, and the test
  // fails.
  void page_command(const std::string&, const std::string& command_json) override {
    const auto j = nlohmann::json::parse(command_json);
    const std::string op = j.value("op", "");
    if (op == "notice") {
      log.push_back("notice " + j.value("level", "") + " " + j.value("text", ""));
    } else if (op == "export") {
      log.push_back("export " + std::to_string(j.value("req", 0)) + " " + j.value("fmt", ""));
    } else if (op == "save") {
      log.push_back("save " + std::to_string(j.value("req", 0)));
    } else {
      // The branch for other commands, logged by name and version: a retitle becomes "retitle
      // Elsewhere.docx 5".
      log.push_back(op + " " + j.value("name", "") + " " +
                    std::to_string(j.value("disk_version", 0)));
    }
  }
  void refresh_title(const std::string&) override { log.push_back("title"); }
  void error_box(const std::string&, const std::string& title, const std::string& text) override {
    log.push_back("box " + title + ": " + text);
  }
  void close_document(const std::string&) override { log.push_back("close"); }
  void add_recent(const std::filesystem::path& path) override {
    // The folder is dropped, so expected lines do not depend on where the temporary directory
    // lies.
    log.push_back("recent " + path.filename().string());
  }
  void reload_from_disk(const std::string&, const std::string& text) override {
    log.push_back("reload " + text);
  }
  void print_pdf(const std::string& name, std::vector<std::uint8_t> bytes) override {
    log.push_back("print " + name + " " + std::string(bytes.begin(), bytes.end()));
  }
  // Page commands and window acts share one list, so comparing it also checks the order between
  // them.
  std::vector<std::string> log;
};

TEST(SaveFormats, CurrentFirstAndPdfLast) {
  using L = std::vector<std::string>;
  // Reduces the list to its extensions, in the order in which the dialog would offer them.
  auto exts = [](std::string_view current) {
    L out;
    for (const SaveFormat& f : save_formats(current)) out.push_back(f.ext);
    return out;
  };
  EXPECT_EQ(exts("docx"), (L{"docx", "odt", "doc", "pdf"}));
  EXPECT_EQ(exts("odt"), (L{"odt", "docx", "doc", "pdf"}));
  EXPECT_EQ(exts("ppt"), (L{"ppt", "pptx", "odp", "pdf"}));
  EXPECT_EQ(exts("ods"), (L{"ods", "xlsx", "xls", "pdf"}));
  // The current format comes first and PDF last even when they are the same, so "pdf" stands
  // twice.
  EXPECT_EQ(exts("pdf"), (L{"pdf", "pdf"}));
  // "rtf" is in none of the lists, so it gets the Word list with docx in front and does not appear
  // itself.
  EXPECT_EQ(exts("rtf"), (L{"docx", "odt", "doc", "pdf"}));
  EXPECT_EQ(save_formats("xlsx").front(), (SaveFormat{"Excel Workbook", "xlsx"}));
  EXPECT_EQ(save_formats("xlsx").back(), (SaveFormat{"PDF", "pdf"}));
}

TEST(SaveFormats, TheChosenPathIsCheckedAgainstTheFamily) {
  struct Case {
    const char* chosen;
    const char* current;
    // With `pdf` set the rows end in a .pdf copy whatever type was chosen; with `service` set they
    // are copies even where the extension matches the current one.
    bool pdf, service;
    std::optional<std::string_view> type;  // chosen in the dialog
    std::string path;                      // empty: refused
    // Not compared in refused rows, where the loop moves on before reaching it; the value there is
    // filler.
    ExportKind kind;
  };
  const std::nullopt_t none = std::nullopt;
  const Case cases[] = {
      {"/d/a.txt", "docx", false, false, none, "/d/a.txt.docx", ExportKind::save_as},
      {"/d/a.odt", "docx", false, false, none, "/d/a.odt", ExportKind::convert},
      {"/e/Plan.docx", "docx", false, false, none, "/e/Plan.docx", ExportKind::save_as},
      {"/d/a.ODT", "docx", false, false, none, "/d/a.ODT", ExportKind::convert},
      {"/d/a.doc", "docx", false, false, none, "", ExportKind::save_as},
      {"/d/b.xls", "xlsx", false, false, none, "", ExportKind::save_as},
      // Not in the sheet list at all: the default extension is added, so nothing is refused.
      {"/d/b.pptx", "xlsx", false, false, none, "/d/b.pptx.xlsx", ExportKind::save_as},
      {"/d/a.pdf", "docx", false, false, none, "/d/a.pdf", ExportKind::copy},
      {"/d/a", "docx", true, false, none, "/d/a.pdf", ExportKind::copy},
      {"/d/a.docx", "docx", true, false, none, "/d/a.docx.pdf", ExportKind::copy},
      {"/d/a.docx", "docx", false, true, none, "/d/a.docx", ExportKind::copy},
      {"/d/a.odt", "docx", false, true, none, "/d/a.odt", ExportKind::copy},
      // The type chosen gives the added extension, and with it the format.
      {"/d/a", "docx", false, false, "odt", "/d/a.odt", ExportKind::convert},
      {"/d/a.txt", "docx", false, false, "pdf", "/d/a.txt.pdf", ExportKind::copy},
      {"/d/a", "xlsx", false, false, "ods", "/d/a.ods", ExportKind::convert},
      {"/d/a", "xlsx", false, false, "xls", "", ExportKind::save_as},
      {"/d/a", "docx", false, true, "odt", "/d/a.odt", ExportKind::copy},
      // An extension typed in the name wins over the type.
      {"/d/a.docx", "docx", false, false, "odt", "/d/a.docx", ExportKind::save_as},
      // A type not of the list is not taken.
      {"/d/a", "xlsx", false, false, "odt", "/d/a.xlsx", ExportKind::save_as},
      {"/d/a", "docx", true, false, "odt", "/d/a.pdf", ExportKind::copy},
  };
  // One traced row: "/d/a.txt" saved from a docx has an extension outside the list, so .docx is
  // appended and the kind is save_as. "/d/a.doc" is in the list but not a format the document can
  // be converted to, so it is refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chosen) + " as " + std::string(c.type.value_or("-")));
    const auto got = save_as_choice(c.chosen, c.current, c.pdf, c.service, c.type);
    if (c.path.empty()) {
      ASSERT_FALSE(got);
      continue;
    }
    // The message is evaluated only when the assertion fails, which is when `got` holds an error
    // to read.
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->path, c.path);
    EXPECT_EQ(got->kind, c.kind);
    // The flag must be set exactly when the path was changed: true for "/d/a.txt" turned into
    // "/d/a.txt.docx", false for "/d/a.ODT", which keeps its capitals.
    EXPECT_EQ(got->ext_added, got->path != c.chosen);
  }
  // The type argument is left out here. The text names both the refused extension and the current
  // format, .xlsx.
  EXPECT_EQ(save_as_choice("/d/b.xls", "xlsx", false, false).error(),
            "This document can't be converted to .xls. Choose .xlsx, an OpenDocument format or "
            "PDF.");
}

// The key of the fixture's single record in `open_docs`; the tests pass it wherever a window label
// is needed.
const std::string kLabel = "doc-0";

struct Exports : ::testing::Test {
  // Starts each test with Plan.docx on disk holding "v1" and a loaded record that points to it.
  // Without `loaded`, request_export sends nothing to the page.
  Exports() {
    qm::testing::write_text(file, "v1");
    OpenDoc d;
    d.name = "Plan.docx";
    d.ext = "docx";
    d.source = DocSource::local(file);
    d.loaded = true;
    (*docs.open_docs.lock())[kLabel] = d;
  }
  // Returns a copy and gives the lock back before returning, so each call shows the state at that
  // moment and changing the result does not touch the record. Tests that alter the record go
  // through `open_docs` instead.
  OpenDoc doc() { return docs.open_docs.lock()->at(kLabel); }
  // Save As to `path` in the editor's format, then the page's bytes for the request.
  util::Status save_as(const std::filesystem::path& path, std::string_view bytes,
                       std::uint64_t version = 5) {
    exports.save_as_to_path(kLabel, path, doc().ext, false, false);
    // After save_as_to_path, `next_req` holds the number just given out, 1 for the first request,
    // so the answer matches the request still waiting. `version` ends up as the record's
    // `disk_version`.
    return exports.export_data({kLabel, docs.next_req.load(), version, bytes_of(bytes)});
  }

  TempDir dir;
  // Needs `dir` to be built first, so the two must keep this order.
  std::filesystem::path file = dir.path() / "Plan.docx";
  Docs docs;
  RecordingSink sink;
  platform::fake::FakeDialogs dialogs;
  platform::fake::FakeUserFolders folders;
  // Declared last because it is built from the four members above and keeps acting on them
  // throughout a test.
  DocExports exports{docs, sink, dialogs, folders};
};

TEST_F(Exports, SaveAsTheSameFormatSwitchesTheWindowToTheNewFile) {
  const auto other = dir.path() / "Elsewhere.docx";
  // The fixture's document is a docx and so is the target, so the window changes its source and
  // name without a reload.
  ASSERT_TRUE(save_as(other, "bytes"));
  EXPECT_EQ(qm::testing::read_file(other), "bytes");
  EXPECT_EQ(doc().source.path, other);
  EXPECT_EQ(doc().name, "Elsewhere.docx");
  EXPECT_EQ(doc().ext, "docx");
  EXPECT_EQ(doc().disk_version, 5u);
  ASSERT_TRUE(doc().file_stamp);
  // The stamp is the hash of the bytes just written, not of the "v1" in the old file.
  EXPECT_EQ(doc().file_stamp->sha256, util::sha256(std::string_view("bytes")));
  // The 5 in the retitle line is the default version of save_as. The "Saving" notice is cleared
  // before "Saved" is shown.
  EXPECT_EQ(sink.log, (std::vector<std::string>{"notice info Saving\u2026", "export 1 docx",
                                                "recent Elsewhere.docx", "retitle Elsewhere.docx 5",
                                                "notice clear ", "title", "notice info Saved"}));
}

TEST_F(Exports, ConversionsReloadAndPdfCopiesStayOutOfRecents) {
  // A different extension makes this a conversion: the page is asked for odt, and the log then
  // ends in a reload where a plain Save As would retitle.
  ASSERT_TRUE(save_as(dir.path() / "Plan.odt", "odt bytes"));
  EXPECT_EQ(doc().source.path, dir.path() / "Plan.odt");
  EXPECT_EQ(doc().ext, "odt");
  EXPECT_EQ(sink.log,
            (std::vector<std::string>{"notice info Saving\u2026", "export 1 odt", "recent Plan.odt",
                                      "reload Saved; now editing the new file"}));
  sink.log.clear();
  // The PDF flag turns the bare name "Plan" into Plan.pdf. The current format is passed as "odt"
  // because the conversion above has changed it.
  exports.save_as_to_path(kLabel, dir.path() / "Plan", "odt", true, false);
  ASSERT_TRUE(exports.export_data({kLabel, 2, 0, bytes_of("%PDF")}));
  EXPECT_EQ(qm::testing::read_file(dir.path() / "Plan.pdf"), "%PDF");
  // A copy leaves the window on Plan.odt, and the log below has neither a recent entry nor a title
  // change.
  EXPECT_EQ(doc().source.path, dir.path() / "Plan.odt");
  EXPECT_EQ(sink.log, (std::vector<std::string>{"notice info Exporting PDF\u2026", "export 2 pdf",
                                                "notice info Saved \u201cPlan.pdf\u201d"}));
}

TEST_F(Exports, TheTypeChosenInTheDialogDecidesTheFormatAndAnAddedNameOfAFileIsAsked) {
  exports.save_as_dialog(kLabel, false, false);
  ASSERT_EQ(dialogs.save_requests.size(), 1u);
  // The current format, docx, is filter 0, so OpenDocument is filter 1, the index given in the
  // answer below.
  ASSERT_EQ(dialogs.save_requests[0].filters.at(1).name, "OpenDocument Text");
  // A name without an extension and OpenDocument chosen: an .odt, which the window then edits.
  ASSERT_TRUE(dialogs.save_answers.answer(platform::SavedFile{(dir.path() / "Plan").string(), 1}));
  // The added extension gives Plan.odt, which does not exist yet, so there is nothing to ask
  // about.
  EXPECT_TRUE(dialogs.message_requests.empty());
  ASSERT_TRUE(exports.export_data({kLabel, docs.next_req.load(), 3, bytes_of("odt bytes")}));
  EXPECT_EQ(qm::testing::read_file(dir.path() / "Plan.odt"), "odt bytes");
  EXPECT_EQ(sink.log.at(1), "export 1 odt");
  EXPECT_EQ(doc().source.path, dir.path() / "Plan.odt");

  // Word chosen now names Plan.docx, which is there: dismissed and Cancel keep it, Replace writes.
  struct Row {
    std::optional<std::size_t> button;
    bool written;
  };
  // Replace has to come last: it makes the document a docx again, after which filter 1 would no
  // longer be "Word Document". The two rows before it leave the document an odt.
  for (const Row& row : {Row{std::nullopt, false}, Row{1, false}, Row{0, true}}) {
    SCOPED_TRACE(row.button ? std::to_string(*row.button) : "dismissed");
    // Both lists are emptied so that the counts and index 0 below belong to this round.
    // `save_requests` keeps growing, hence the use of back().
    sink.log.clear();
    dialogs.message_requests.clear();
    exports.save_as_dialog(kLabel, false, false);
    // The document is an odt by now, so the order has turned round and index 1 means Word.
    ASSERT_EQ(dialogs.save_requests.back().filters.at(1).name, "Word Document");
    ASSERT_TRUE(
        dialogs.save_answers.answer(platform::SavedFile{(dir.path() / "Plan").string(), 1}));
    ASSERT_EQ(dialogs.message_requests.size(), 1u);
    const platform::MessageRequest& q = dialogs.message_requests[0];
    EXPECT_EQ(q.title, "Save As");
    EXPECT_EQ(q.text, "\u201cPlan.docx\u201d already exists. Do you want to replace it?");
    EXPECT_EQ(q.buttons, (std::vector<std::string>{"Replace", "Cancel"}));
    // Index 1 is Cancel, so the default answer keeps the existing file.
    EXPECT_EQ(q.default_button, 1u);
    EXPECT_EQ(q.parent_label, kLabel);
    ASSERT_TRUE(dialogs.message_answers.answer(row.button));
    if (!row.written) {
      // Without Replace the page is not even asked for its bytes, and Plan.docx still holds "v1".
      EXPECT_TRUE(sink.log.empty());
      continue;
    }
    // The "Saving" notice and the export command; the file is written once the page answers.
    ASSERT_EQ(sink.log.size(), 2u);
    EXPECT_EQ(sink.log[1], "export " + std::to_string(docs.next_req.load()) + " docx");
    ASSERT_TRUE(exports.export_data({kLabel, docs.next_req.load(), 4, bytes_of("docx bytes")}));
  }
  EXPECT_EQ(qm::testing::read_file(file), "docx bytes");
  EXPECT_EQ(doc().source.path, file);
}

TEST_F(Exports, ExportDataErrorsAndAFailedWrite) {
  // No request has been made yet, so number 9 matches nothing.
  EXPECT_EQ(exports.export_data({kLabel, 9, 0, {}}).error(), "unknown request");
  exports.save_as_to_path(kLabel, dir.path() / "x.docx", "docx", false, false);
  ASSERT_TRUE(exports.export_data({kLabel, 1, 0, bytes_of("a")}));
  // An answer uses up its request. A second one with the same number is turned away, and x.docx
  // keeps the first bytes, "a".
  EXPECT_EQ(exports.export_data({kLabel, 1, 0, bytes_of("b")}).error(), "unknown request");
  EXPECT_EQ(qm::testing::read_file(dir.path() / "x.docx"), "a");
  // A request without a target that is no print job.
  exports.request_export(kLabel, std::nullopt, "docx", ExportKind::copy);
  EXPECT_EQ(exports.export_data({kLabel, 2, 0, bytes_of("a")}).error(), "no target");
  // The write fails: the quit stops, the box names the path, the document stays as it was.
  docs.quitting = true;
  sink.log.clear();
  const auto missing = dir.path() / "no such folder" / "y.docx";
  exports.save_as_to_path(kLabel, missing, "docx", false, false);
  // The call still succeeds, since the request was known and answered; the failed write is
  // reported through the box. The number is 3 because the request without a target used up 2.
  EXPECT_TRUE(exports.export_data({kLabel, 3, 7, bytes_of("c")}));
  EXPECT_FALSE(docs.quitting);
  EXPECT_EQ(sink.log.back(),
            "box Couldn't save the file: " + missing.string() + ": No such file or directory");
  // The source is still x.docx from the first save, and not y.docx, whose folder does not exist.
  EXPECT_EQ(doc().source.path, dir.path() / "x.docx");
  // A document that has not loaded asks nothing of the page.
  docs.open_docs.lock()->at(kLabel).loaded = false;
  sink.log.clear();
  exports.request_export(kLabel, dir.path() / "z.docx", "docx", ExportKind::save_as);
  EXPECT_TRUE(sink.log.empty());
}

TEST_F(Exports, PrintJobsGoToThePrintWindow) {
  // A print request has no target path either, but its kind sends the bytes to the print window
  // under the document's name. The notice is cleared after that.
  exports.request_export(kLabel, std::nullopt, "pdf", ExportKind::print);
  ASSERT_TRUE(exports.export_data({kLabel, 1, 0, bytes_of("%PDF-1.4")}));
  EXPECT_EQ(sink.log,
            (std::vector<std::string>{"notice info Preparing to print\u2026", "export 1 pdf",
                                      "print Plan.docx %PDF-1.4", "notice clear "}));
}

TEST_F(Exports, SavedAnswersByKindAndError) {
  // `error` is what the page reports along with `ok`; `log` is the complete expected output, empty
  // where nothing may be shown.
  struct Case {
    DocSource source;
    bool ok;
    std::optional<std::string> error;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {DocSource::local("/d/Plan.docx"), true, std::nullopt, {"notice info Saved", "title"}},
      {DocSource::office(std::string(32, 'a')),
       true,
       std::nullopt,
       {"notice info Saved to Quillmark", "title"}},
      {DocSource::new_document(), true, std::nullopt, {"notice info Saved to Quillmark", "title"}},
      {DocSource::local("/d/Plan.docx"), false, "conflict", {}},
      {DocSource::local("/d/Plan.docx"),
       false,
       std::nullopt,
       {"box \u201cPlan.docx\u201d was not saved: The document could not be saved."}},
      {DocSource::vault("v1"), false, "quota", {"box \u201cPlan.docx\u201d was not saved: quota"}},
  };
  for (const Case& c : cases) {
    // One record serves all rows and just its source changes, so the name in the boxes stays
    // Plan.docx.
    docs.open_docs.lock()->at(kLabel).source = c.source;
    // Set again for each row, because a failed save clears it.
    docs.quitting = true;
    sink.log.clear();
    exports.doc_saved(kLabel, 1, c.ok, c.error);
    // "conflict" gives no box, a failure without an error gets a general sentence, and "quota" is
    // shown as it came.
    EXPECT_EQ(sink.log, c.log) << c.error.value_or("ok");
    // A good save lets the quit go on and a failed one stops it, including the silent conflict.
    EXPECT_EQ(docs.quitting.load(), c.ok);
  }
  // The record has gone: a service document's words.
  sink.log.clear();
  exports.doc_saved("doc-9", 1, true, std::nullopt);
  EXPECT_EQ(sink.log.front(), "notice info Saved to Quillmark");
}

TEST_F(Exports, SaveAsksThePageAndClosesWhenDone) {
  // The flag asks for the window to close after the save. It is stored under the request number,
  // 1, until the page reports the result.
  exports.save_document(kLabel, true);
  EXPECT_EQ(sink.log, std::vector<std::string>{"save 1"});
  EXPECT_TRUE(doc().close_after.at(1));
  {
    auto open = docs.open_docs.lock();
    // Set by hand so that the check after doc_saved shows the flag being cleared. The block ends
    // the lock before doc() takes it again.
    open->at(kLabel).modified = true;
  }
  sink.log.clear();
  exports.doc_saved(kLabel, 1, true, std::nullopt);
  EXPECT_EQ(sink.log, (std::vector<std::string>{"notice info Saved", "title", "close"}));
  EXPECT_FALSE(doc().modified);
  // Not loaded yet: closes at once. Untitled: the Save As dialog in the Documents folder.
  docs.open_docs.lock()->at(kLabel).loaded = false;
  sink.log.clear();
  exports.save_document(kLabel, true);
  EXPECT_EQ(sink.log, std::vector<std::string>{"close"});
  {
    auto open = docs.open_docs.lock();
    open->at(kLabel).loaded = true;
    open->at(kLabel).source = DocSource::new_document();
    open->at(kLabel).name = "Untitled document.docx";
  }
  // An untitled document has no file to save to, so save_document opens the dialog, starting in
  // this folder.
  folders.document = dir.path();
  exports.save_document(kLabel, false);
  ASSERT_EQ(dialogs.save_requests.size(), 1u);
  const auto& r = dialogs.save_requests[0];
  EXPECT_EQ(r.title, "Save As");
  EXPECT_EQ(r.suggested_name, "Untitled document.docx");
  EXPECT_EQ(r.start_folder, dir.path().string());
  // One filter for each entry of the docx list: docx, odt, doc and pdf.
  ASSERT_EQ(r.filters.size(), 4u);
  EXPECT_EQ(r.filters[0].name, "Word Document");
  EXPECT_EQ(r.filters[0].patterns, std::vector<std::string>{"*.docx"});
}

TEST(PrintJobs, ServedByTheirIdUntilRemoved) {
  PrintJobs jobs;
  const auto a = jobs.add("%PDF-a");
  const auto b = jobs.add("%PDF-b");
  ASSERT_TRUE(a && b);
  // A job's id is 24 characters long, and two jobs get different ids.
  EXPECT_EQ(a->size(), 24u);
  EXPECT_NE(*a, *b);
  // Leading slashes, one or two, and a single ".pdf" at the end are optional around the id, so
  // these four paths reach the same job.
  for (const std::string& path : {"/" + *a, *a, "//" + *a + ".pdf", "/" + *a + ".pdf"}) {
    const auto r = jobs.serve(path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.content_type, "application/pdf");
    EXPECT_EQ(r.body, "%PDF-a");
    EXPECT_EQ(r.headers, (platform::Headers{{"cache-control", "no-store"}}));
  }
  EXPECT_EQ(jobs.serve("/" + *b + ".pdf").body, "%PDF-b");
  jobs.remove(*a);
  const auto gone = jobs.serve("/" + *a + ".pdf");
  EXPECT_EQ(gone.status, 404);
  EXPECT_TRUE(gone.body.empty());
  // One ".pdf" is taken off and the rest, the id with ".pdf" still on it, is no job's id.
  EXPECT_EQ(jobs.serve("/" + *b + ".pdf.pdf").status, 404);
  EXPECT_EQ(print_window_title("Plan.docx"), "Print \u2014 Plan.docx");
}

TEST(PrintJobs, AFailingRandomSourceMakesNoJob) {
  // Replaces the random source while `broken` is in scope. As no id can be drawn, add returns an
  // empty result and does not fall back to a weaker id.
  util::ScopedRandomSource broken([](std::span<std::uint8_t>) { return false; });
  PrintJobs jobs;
  EXPECT_FALSE(jobs.add("%PDF"));
}

}  // namespace
}  // namespace qm::docs
