/*
 * Pins down the small rules that document windows rest on: when a document counts as unsaved, how
 * titles, paths and labels are formed, which document has the focus, and what the queries over the
 * open documents return. Most tests call one function on plain values; the later ones fill the
 * shared maps first, each under its own lock. The last test shows why those locks are taken one at
 * a time.
 */
#include <gtest/gtest.h>

#include "docs/state/doc_paths.h"
#include "docs/state/doc_title.h"
#include "docs/state/docs_state.h"
#include "docs/state/focused_document.h"
#include "docs/state/random_token.h"
#include "platform/fake/fake_platform.h"
#include "util/crypto.h"

namespace qm::docs {
namespace {

OpenDoc doc_of(DocSource::Kind kind) {
  OpenDoc d;
  d.source.kind = kind;
  d.name = "Report.docx";
  return d;
}

TEST(DocsState, DirtyRuleByKind) {
  using K = DocSource::Kind;
  struct Case {
    const char* what;
    K kind;
    bool modified, can_write, pending, held;
    std::uint64_t version, disk_version;
    bool dirty;
  };
  // A service document is dirty only when modified and writable; its versions are ignored, even 9
  // against 0. A new one is also dirty past version 1. A local one is also dirty when its disk
  // version lags, as with 5 against 4, or while a write is pending or held.
  const Case cases[] = {
      {"service, modified, writable", K::office, true, true, false, false, 0, 0, true},
      {"service, modified, read-only", K::vault, true, false, false, false, 9, 0, false},
      {"service, version ahead only", K::office, false, true, false, false, 9, 0, false},
      {"new at version 1", K::new_doc, false, true, false, false, 1, 0, false},
      {"new at version 2", K::new_doc, false, true, false, false, 2, 0, true},
      {"new, modified", K::new_doc, true, true, false, false, 0, 0, true},
      {"local, all written", K::local, false, true, false, false, 4, 4, false},
      {"local, disk behind", K::local, false, true, false, false, 5, 4, true},
      {"local, pending write", K::local, false, true, true, false, 4, 4, true},
      {"local, held write", K::local, false, true, false, true, 4, 4, true},
      {"local, modified", K::local, true, true, false, false, 0, 0, true},
  };
  for (const Case& c : cases) {
    OpenDoc d = doc_of(c.kind);
    d.modified = c.modified;
    d.can_write = c.can_write;
    // An empty record is enough: the rule looks at whether a write is owed, not at what it holds.
    if (c.pending) d.pending_write = OwedWrite{};
    if (c.held) d.held_write = OwedWrite{};
    d.version = c.version;
    d.disk_version = c.disk_version;
    EXPECT_EQ(open_doc_is_dirty(d), c.dirty) << c.what;
  }
}

TEST(DocsState, TitlesAndTheirBaseName) {
  OpenDoc d = doc_of(DocSource::Kind::local);
  EXPECT_EQ(doc_window_title(d), "Report.docx \u2014 Quillmark Docs");
  d.modified = true;
  d.title_suffix = "1 change waiting to sync";
  // The star and the bracketed suffix are both added around the plain title, and the base name has
  // to come back without either.
  const std::string title = doc_window_title(d);
  EXPECT_EQ(title, "*Report.docx \u2014 Quillmark Docs (1 change waiting to sync)");
  EXPECT_EQ(title_base_name(title), "Report.docx");
  // All leading stars go, and the cut is at the first em dash, so "B" and "C" are both dropped.
  EXPECT_EQ(title_base_name("**A \u2014 B \u2014 C"), "A");
  EXPECT_EQ(title_base_name("A - B"), "A - B");  // a hyphen is no separator
}

TEST(DocsState, PathsAndFamilies) {
  EXPECT_EQ(path_extension_lower("/x/A.ODS"), "ods");
  EXPECT_EQ(path_extension_lower("/x/noext"), "");
  // A leading dot starts a hidden name, not an extension.
  EXPECT_EQ(path_extension_lower("/x/.hidden"), "");
  EXPECT_EQ(doc_family_of_ext("odt"), "text");
  // An upper-case extension misses the sheet entry and ends up as text, so lower the case first,
  // as path_extension_lower does.
  EXPECT_EQ(doc_family_of_ext("ODS"), "text");  // it expects lower case
  EXPECT_EQ(doc_family_of_ext("ods"), "sheet");
  EXPECT_EQ(doc_family_of_ext("ppt"), "slides");
  EXPECT_EQ(doc_family_of_ext("pdf"), "draw");
  // A path whose last part is no usable file name still needs something to show, so a fixed word
  // stands in.
  EXPECT_EQ(display_file_name("/a/b/.."), "Document");
  EXPECT_EQ(display_file_name("/"), "Document");
  EXPECT_EQ(display_file_name("/a/q3.docx"), "q3.docx");
}

TEST(DocsState, DocAndTabLabelsShareOneCounterFromZero) {
  Docs docs;
  EXPECT_EQ(docs.next_doc_label(), "doc-0");
  EXPECT_EQ(docs.next_doc_label(), "doc-1");
  // The tabbed window uses up number 2, so the next document is 3 and no number appears under both
  // prefixes.
  EXPECT_EQ(docs.next_tabs_label(), "doctabs-2");
  EXPECT_EQ(docs.next_doc_label(), "doc-3");
}

TEST(DocsState, HandleIsHexOfSixteenSecureBytesAndFailsWithTheSource) {
  auto a = random_hex_token(16);
  auto b = random_hex_token(16);
  // Both tokens are optional values and are read below, so the test stops here if either is empty.
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*a, *b);
  // Installed only after the two good tokens are drawn; from here the source reports failure and
  // no token may be made.
  util::ScopedRandomSource broken([](std::span<std::uint8_t>) { return false; });
  EXPECT_FALSE(random_hex_token(16));  // never a clock digest
}

TEST(DocsState, FocusedDocumentNeverFallsBackPastAFocusedOtherWindow) {
  platform::fake::Platform p;
  // The two maps are filled in separate statements, so each temporary lock is released before the
  // next is taken.
  Docs docs;
  (*docs.open_docs.lock())["doc-0"] = doc_of(DocSource::Kind::new_doc);
  (*docs.tab_windows.lock())["doctabs-1"] = TabWindow{{"doc-2"}, "doc-2"};
  auto* main = p.windows.create_window({.label = "main"});
  auto* doc = p.windows.create_window({.label = "doc-0"});
  auto* tabs = p.windows.create_window({.label = "doctabs-1"});
  ASSERT_TRUE(main && doc && tabs);

  doc->focus();
  remember_focus(docs, "doc-0", true);
  EXPECT_EQ(focused_document(docs, p.windows), "doc-0");
  tabs->focus();
  // A focused tabbed window answers with its active tab, not its own label.
  EXPECT_EQ(focused_document(docs, p.windows), "doc-2");
  main->focus();
  remember_focus(docs, "main", false);  // a lost focus stores nothing
  // The main window has the focus, so the answer is empty even though doc-0 is still remembered as
  // last focused.
  EXPECT_EQ(focused_document(docs, p.windows), std::nullopt);
  EXPECT_EQ(docs.last_focused.copy(), "doc-0");
}

TEST(DocsState, QueriesCopyWhatTheyName) {
  Docs docs;
  {
    // This lock lives only in the inner block, so it is gone before the queries below read the
    // same map.
    auto open = docs.open_docs.lock();
    OpenDoc linked = doc_of(DocSource::Kind::local);
    linked.server_id = "x";
    (*open)["doc-0"] = linked;
    OpenDoc office = doc_of(DocSource::Kind::office);
    // The office document has a server id too but is not listed as linked; the local one is.
    office.server_id = "y";
    office.waiting = true;
    office.cloud_copy_of = "z";
    (*open)["doc-1"] = office;
  }
  EXPECT_EQ(docs.linked_doc_labels(), std::vector<std::string>{"doc-0"});
  EXPECT_EQ(docs.waiting_doc_labels(), std::vector<std::string>{"doc-1"});
  const auto flags = docs.doc_copy_flags();
  // The flags are indexed next, so a wrong count must stop the test. The second flag is true
  // because doc-1 is a copy of a cloud file.
  ASSERT_EQ(flags.size(), 2u);
  EXPECT_FALSE(flags[0].second);
  EXPECT_TRUE(flags[1].second);
  std::vector<std::string> labels{"a", "b", "a", "c"};
  remove_label(labels, "a");
  EXPECT_EQ(labels, (std::vector<std::string>{"b", "c"}));
}

TEST(DocsStateDeathTest, TwoLocksNeverNest) {
  Docs docs;
  // The statement runs in a child process, which must die at the second lock while the first is
  // still held, with "nested" in its error output.
  EXPECT_DEATH(
      {
        auto open = docs.open_docs.lock();
        auto tabs = docs.tab_windows.lock();
      },
      "nested");
}

}  // namespace
}  // namespace qm::docs
