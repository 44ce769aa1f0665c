#include <gtest/gtest.h>

#include "program_fixture.h"

namespace qm::docs {
namespace {

struct Program : testing::ProgramFixture {};

TEST_F(Program, GatedOpensRunOrSendToSignInAndActionsReachTheirParts) {
  program->new_document_main(false, "xlsx");
  EXPECT_EQ(shell.routes, std::vector<std::string>{"signin"});
  EXPECT_TRUE(program->state().open_docs.lock()->empty());
  program->new_document_main(true, "xlsx");
  program->open_document_main("office", std::string(32, 'd'), "Sales.pptx");
  program->open_document_main("office", "BAD", "x");  // refused, and nothing shows
  ASSERT_EQ(program->state().open_docs.lock()->size(), 2u);
  EXPECT_TRUE(f.dialogs.message_requests.empty());

  const OpenDoc sheet = program->state().open_docs.lock()->at("doc-0");
  EXPECT_EQ(sheet.name, "Untitled spreadsheet.xlsx");
  EXPECT_EQ(program->label_for_handle(sheet.handle), "doc-0");
  EXPECT_EQ(program->label_for_handle(std::string(32, '0')), std::nullopt);

  // "new" from a page asks the gate for a document of the same kind.
  const core::Caller page{"doc-1", "doc-1", "https://localhost/desktop/doc"};
  const std::string handle = program->state().open_docs.lock()->at("doc-1").handle;
  EXPECT_EQ(program->commands().doc_command(page, handle, "new"), core::Answer::null());
  EXPECT_EQ(gate.asked, std::vector<std::string>{"new pptx"});
  // "close" closes the window, and its record goes with it.
  program->commands().doc_command(page, handle, "close");
  EXPECT_FALSE(f.platform.windows.window("doc-1"));
  program->on_doc_window_destroyed("doc-1");
  EXPECT_FALSE(program->state().open_docs.lock()->contains("doc-1"));
  // The title follows the page's reports.
  program->commands().doc_state({"doc-0", "doc-0", "https://localhost/desktop/doc"},
                                DocStateUpdate{.handle = sheet.handle, .modified = true});
  EXPECT_EQ(f.platform.windows.window("doc-0")->title(),
            "*Untitled spreadsheet.xlsx \u2014 Quillmark Docs");
  program->commands().doc_show_main({"doc-0", "doc-0", "https://localhost/desktop/doc"},
                                    sheet.handle);
  EXPECT_EQ(shell.routes.back(), "/next/home");
}

TEST_F(Program, StartUpLoadsTheRecentListAndTheFocusIsRemembered) {
  qm::testing::write_text(dir / "recent-documents.json", "[\"/a/one.docx\", \"two.docx\"]");
  program->docs_init(*app, true);
  EXPECT_TRUE(program->state().prefer_tabs);
  EXPECT_EQ(program->state().recent.copy(), std::vector<std::filesystem::path>{"/a/one.docx"});
  program->remember_focused_document("main", true);
  EXPECT_EQ(program->state().last_focused.copy(), "main");
}

}  // namespace
}  // namespace qm::docs
