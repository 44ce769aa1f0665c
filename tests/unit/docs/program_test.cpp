#include <gtest/gtest.h>

#include <algorithm>

#include "docs/menu/doc_menu_table.h"
#include "platform/fake/fake_web_view.h"
#include "program_fixture.h"
#include "support/run_until.h"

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

  // "new" from a page (its key pressed there) asks the gate for a document of the same kind.
  const core::Caller page{"doc-1", "doc-1", "https://localhost/desktop/doc"};
  f.window_side.windows.fake_view("doc-1")->inputs = 1;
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

// While the gate asks the service, each file that would open has its window; the verdict then
// takes the same window on, or closes it before the sign-in. A file that would not open says
// why only once the verdict is in, and a window closed while it waited stays closed.
TEST_F(Program, FilesWaitingForTheGateShowTheirWindowsAtOnce) {
  const std::filesystem::path plan = dir.path() / "Plan.docx";
  const std::filesystem::path notes = dir.path() / "notes.txt";
  qm::testing::write_text(plan, "v0");
  qm::testing::write_text(notes, "v0");
  program->open_local_file_waiting({plan.string(), notes.string()});
  ASSERT_TRUE(f.platform.windows.window("doc-0"));
  EXPECT_TRUE(doc("doc-0").awaiting_gate);
  EXPECT_EQ(docs().open_docs.lock()->size(), 1u);
  EXPECT_TRUE(f.dialogs.message_requests.empty());
  EXPECT_TRUE(program->state().recent.copy().empty());

  program->open_local_file_main(true, {plan.string(), notes.string()});
  EXPECT_EQ(docs().open_docs.lock()->size(), 1u) << "the waiting window is the document's";
  EXPECT_FALSE(doc("doc-0").awaiting_gate);
  EXPECT_EQ(prompt_titles(), std::vector<std::string>{"Can't open this file"});
  EXPECT_EQ(program->state().recent.copy().size(), 1u);

  // Refused: the waiting window goes and the sign-in shows.
  const std::filesystem::path sheet = dir.path() / "Sheet.xlsx";
  qm::testing::write_text(sheet, "v0");
  program->open_local_file_waiting({sheet.string()});
  ASSERT_TRUE(f.platform.windows.window("doc-1"));
  program->open_local_file_main(false, {sheet.string()});
  EXPECT_FALSE(f.platform.windows.window("doc-1"));
  EXPECT_FALSE(is_open("doc-1"));
  EXPECT_EQ(shell.routes, std::vector<std::string>{"signin"});

  // Closed while it waited: the verdict opens nothing.
  program->open_local_file_waiting({sheet.string()});
  ASSERT_TRUE(f.platform.windows.window("doc-2"));
  f.platform.windows.window("doc-2")->close();
  f.window_side.loop.run_pending();
  ASSERT_FALSE(is_open("doc-2"));
  program->open_local_file_main(true, {sheet.string()});
  EXPECT_EQ(docs().open_docs.lock()->size(), 1u);
}

// A page that asks for a print window, a save or open dialog or a new document needs a press or
// key of the person's in its view for each: ten asks with none open nothing, ten for one press
// one. What opens no window needs none.
TEST_F(Program, APagesWindowRequestsNeedOnePressOfThePersonsEach) {
  const std::string label = open_new();
  const std::string handle = doc(label).handle;
  change(label, [](OpenDoc& d) { d.loaded = true; });
  const core::Caller page{label, label, "https://localhost/desktop/doc"};
  platform::fake::WebView* view = f.window_side.windows.fake_view(label);
  ASSERT_TRUE(view);
  auto exports = [&] {
    const auto ops = page_ops(label);
    return std::count_if(ops.begin(), ops.end(), [](const std::string& op) {
      return op.find(R"("op":"export")") != std::string::npos;
    });
  };
  for (const char* action : {"print", "save_as", "save_copy", "export_pdf", "open", "new"}) {
    EXPECT_EQ(program->commands().doc_command(page, handle, action),
              core::Answer::error("not asked for by the person"))
        << action;
  }
  EXPECT_EQ(exports(), 0);
  EXPECT_TRUE(f.dialogs.save_requests.empty());
  EXPECT_TRUE(f.dialogs.open_requests.empty());
  EXPECT_TRUE(gate.asked.empty());
  view->inputs = 1;
  int taken = 0;
  for (int i = 0; i < 10; ++i)
    taken += program->commands().doc_command(page, handle, "print") == core::Answer::null();
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(exports(), 1);
  EXPECT_EQ(program->commands().doc_command(page, handle, "fullscreen"), core::Answer::null());
}

TEST_F(Program, StartUpLoadsTheRecentListAndTheFocusIsRemembered) {
  qm::testing::write_text(dir / "recent-documents.json", "[\"/a/one.docx\", \"two.docx\"]");
  program->docs_init(*app, true);
  EXPECT_TRUE(program->state().prefer_tabs);
  EXPECT_EQ(program->state().recent.copy(), std::vector<std::filesystem::path>{"/a/one.docx"});
  program->remember_focused_document("main", true);
  EXPECT_EQ(program->state().last_focused.copy(), "main");
}

TEST_F(Program, DocumentsJoinATabbedWindowOnceTabsArePreferredInEveryMenu) {
  f.platform.windows.set_menu_handler([this](const std::string&, const std::string& id) {
    EXPECT_TRUE(program->doc_menu_command(*app, id));
  });
  f.window_side.windows.add_event_handler(
      [this](const std::string& label, platform::WindowEvent& e) {
        route_window_event(*program, label, e);
      });
  program->new_document_main(true, "docx");  // doc-0, a window of its own
  auto* own = f.window_side.windows.fake_window("doc-0");
  ASSERT_NE(own, nullptr);
  ASSERT_NE(own->menu_item(kPreferTabsItem), nullptr);
  EXPECT_FALSE(own->menu_item(kPreferTabsItem)->checked);
  ASSERT_TRUE(own->click_menu_item(kPreferTabsItem));
  EXPECT_TRUE(program->state().prefer_tabs);
  EXPECT_EQ(shell.doc_tabs, std::vector<bool>{true});

  // The second document takes its number first, its new tabbed window the next.
  program->new_document_main(true, "pptx");
  program->new_document_main(true, "xlsx");
  auto* tabbed = f.window_side.windows.fake_window("doctabs-2");
  ASSERT_NE(tabbed, nullptr);
  EXPECT_EQ(f.window_side.windows.fake_window("doc-1"), nullptr);
  EXPECT_EQ(program->state().tab_windows.lock()->at("doctabs-2").docs,
            (std::vector<std::string>{"doc-1", "doc-3"}));
  EXPECT_TRUE(tabbed->menu_item(kPreferTabsItem)->checked);
  EXPECT_EQ(tabbed->title(), "Untitled spreadsheet 3.xlsx \u2014 Quillmark Docs");
  ASSERT_NE(tabbed->fake_view("doctabbar-2"), nullptr);
  EXPECT_EQ(tabbed->fake_view("doctabbar-2")->url(), "qmapp://localhost/tabs.html");
  EXPECT_FALSE(tabbed->fake_view("doc-1")->is_visible());
  EXPECT_TRUE(tabbed->fake_view("doc-3")->is_visible());
  // Laid out below the bar from the content area, on each change of it.
  tabbed->set_inner_size({900, 600});  // content 576 high under the fake's 24 px menu bar
  EXPECT_EQ(tabbed->fake_view("doc-3")->bounds(), (platform::Rect{0, 36, 900, 540}));
  EXPECT_EQ(tabbed->fake_view("doctabbar-2")->bounds(), (platform::Rect{0, 0, 900, 36}));

  // A tab the bar asks to close goes; the next one shows, and the window goes with the last.
  const core::Caller bar{"doctabbar-2", "doctabs-2", "qmapp://localhost/tabs.html"};
  EXPECT_EQ(program->commands().tabs_close(bar, "doc-3"), core::Answer::null());
  EXPECT_TRUE(tabbed->fake_view("doc-1")->is_visible());
  EXPECT_EQ(tabbed->title(), "Untitled presentation 2.pptx \u2014 Quillmark Docs");
  // A new tab from the bar is of the focused document's kind.
  tabbed->focus();
  EXPECT_EQ(program->commands().tabs_new(bar), core::Answer::null());
  f.window_side.loop.run_pending();
  EXPECT_EQ(gate.asked, std::vector<std::string>{"new pptx"});
  EXPECT_EQ(program->commands().tabs_close(bar, "doc-1"), core::Answer::null());
  EXPECT_EQ(f.window_side.windows.fake_window("doctabs-2"), nullptr);
  EXPECT_FALSE(program->state().open_docs.lock()->contains("doc-1"));

  // Unchecked from the one window left; the closed one is skipped.
  ASSERT_TRUE(own->click_menu_item(kPreferTabsItem));
  EXPECT_FALSE(program->state().prefer_tabs);
  EXPECT_FALSE(own->menu_item(kPreferTabsItem)->checked);
  EXPECT_EQ(shell.doc_tabs, (std::vector<bool>{true, false}));
}

TEST_F(Program, TheRecentListReachesEveryOpenMenuBar) {
  program->new_document_main(true, "docx");
  program->new_document_main(true, "docx");
  auto labels = [this](const std::string& window) {
    std::vector<std::string> out;
    const platform::MenuItem* recent =
        f.window_side.windows.fake_window(window)->menu_item("doc:open_recent");
    for (const auto& m : recent->children) out.push_back(m.text);
    return out;
  };
  EXPECT_EQ(labels("doc-1"), std::vector<std::string>{"No Recent Documents"});
  const auto file = dir / "Reports" / "q3.docx";
  qm::testing::write_text(file, "PK");
  program->open_local_file_main(true, {file.string()});
  f.window_side.loop.run_pending();
  for (const char* w : {"doc-0", "doc-1", "doc-2"}) {
    EXPECT_EQ(labels(w), (std::vector<std::string>{"q3.docx \u2014 Reports", "", "Clear Menu"}))
        << w;
  }
  f.window_side.windows.fake_window("doc-1")->destroy();
  program->on_doc_window_destroyed("doc-1");
  ASSERT_TRUE(program->doc_menu_command(*app, "doc:recent_clear"));
  f.window_side.loop.run_pending();
  EXPECT_EQ(labels("doc-2"), std::vector<std::string>{"No Recent Documents"});
  EXPECT_FALSE(f.window_side.windows.fake_window("doc-2")->menu_item("doc:recent_none")->enabled);
  // The file goes on the blocking pool.
  EXPECT_TRUE(qm::testing::run_until(
      [&] { return !std::filesystem::exists(dir / "recent-documents.json"); },
      std::chrono::seconds(20)));
  EXPECT_FALSE(program->doc_menu_command(*app, "quit"));
}

}  // namespace
}  // namespace qm::docs

namespace qm::docs {
namespace {

TEST_F(Program, TheWindowOfACopyTheServiceVersionReplacedReloadsWithItsNotice) {
  const std::filesystem::path copy = dir.path() / "cloud" / "f1.qmcache";
  ASSERT_TRUE(program->windows().create_doc_window(DocSource::local(copy), "Plan.docx", "docx",
                                                   std::string("f1")));
  {
    auto open = program->state().open_docs.lock();
    open->at("doc-0").disk_version = 4;
    open->at("doc-0").loaded = true;
  }
  program->reload_cloud_version_main(dir.path() / "cloud" / "other.qmcache");  // no window
  program->reload_cloud_version_main(copy);
  f.window_side.loop.run_pending();
  auto* view = dynamic_cast<platform::fake::WebView*>(f.window_side.windows.web_view("doc-0"));
  ASSERT_TRUE(view);
  const std::string reload =
      R"(window.__ZORVDOC__&&window.__ZORVDOC__.cmd({"op":"reload","text":"Showing the Quillmark version."});)";
  EXPECT_EQ(std::count(view->evals.begin(), view->evals.end(), reload), 1);
  const OpenDoc d = program->state().open_docs.lock()->at("doc-0");
  EXPECT_EQ(d.disk_version, 0u);
  EXPECT_FALSE(d.loaded);
}

}  // namespace
}  // namespace qm::docs

namespace qm::docs {
namespace {

struct ServiceSilent : testing::ProgramFixture {};

// The service does not answer (the fixture's probe never reaches it): a save on the service
// route has the window's probe tell the page at once, and the page's waiting save counts as a
// change waiting to sync until it is taken, or its window closes.
TEST_F(ServiceSilent, ASaveOnTheServiceRouteHasTheProbeTellThePageAndItsWaitCounts) {
  program->open_document_main("office", std::string(32, 'd'), "Report.docx");
  change("doc-0", [](OpenDoc& d) { d.loaded = true; });
  const std::string handle = doc("doc-0").handle;
  const core::Caller page{"doc-0", "doc-0", "https://localhost/desktop/doc"};
  program->commands().doc_command(page, handle, "save");
  const std::string silent = R"({"op":"online","online":false})";
  ASSERT_TRUE(qm::testing::run_until(
      [&] {
        const auto ops = page_ops("doc-0");
        return std::ranges::find(ops, silent) != ops.end();
      },
      std::chrono::seconds(20)));
  EXPECT_EQ(page_ops("doc-0").front(), R"({"op":"save","req":1})");

  for (bool waiting : {true, true, false, true}) {
    program->commands().doc_state(page, DocStateUpdate{.handle = handle, .save_waiting = waiting});
  }
  EXPECT_EQ(offline.waiting_saves, (std::vector<std::size_t>{1, 0, 1}));
  program->on_doc_window_destroyed("doc-0");
  EXPECT_EQ(offline.waiting_saves.back(), 0u);
}

}  // namespace
}  // namespace qm::docs
