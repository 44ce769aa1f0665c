#include <gtest/gtest.h>

#include "config/app_context.h"
#include "config/asset_table.h"
#include "docs/docs_program.h"
#include "platform/fake/fake_facilities.h"
#include "support/engine_stand_ins.h"
#include "support/test_files.h"
#include "util/worker_pool.h"

namespace qm::docs {
namespace {

struct NullShell final : DocsShell {
  explicit NullShell(platform::Platform& p) : platform(p) {}
  platform::Window* build_doc_window(const DocWindowSpec& spec, DocWindowPolicy&) override {
    platform::Window* w =
        platform.windows.create_window({.label = spec.label, .title = spec.title});
    w->add_web_view({.label = spec.label, .url = spec.url});
    return w;
  }
  UrlPlace place_of(const util::Url&) override { return UrlPlace::in_app; }
  void open_url_external(const util::Url&) override {}
  void navigate_main(const std::string& route) override { routes.push_back(route); }
  void open_signin() override { routes.push_back("signin"); }
  platform::Platform& platform;
  std::vector<std::string> routes;
};

// Records what the gate is asked; runs nothing.
struct RecordingGate final : offline::PlaceholderOfflineRuntime {
  void new_untitled_document_gated(core::App&, const std::string& ext) override {
    asked.push_back("new " + ext);
  }
  void open_local_file_gated(core::App&, const std::vector<std::string>& paths) override {
    for (const auto& p : paths) asked.push_back("open " + p);
  }
  std::vector<std::string> asked;
};

struct Never final : HealthCheck {
  bool reachable() override { return false; }
};
struct Stopped final : util::StoppableClock {
  bool sleep_for(std::chrono::milliseconds) override { return false; }
  void stop() override {}
};

struct Program : ::testing::Test {
  Program() {
    program = std::make_unique<DocsProgram>(
        DocsProgramLinks{*app, shell, gate, host, offline, engine, dir.path(),
                         std::make_shared<Never>(), std::make_unique<Stopped>()});
  }
  platform::fake::Facilities f;
  config::AppContext context = config::build_context(config::builtin_assets());
  std::optional<core::App> app{core::App{f.platform, context, util::WorkerPool::global()}};
  NullShell shell{f.platform};
  RecordingGate gate;
  offline::NoLocalDocHost host;
  offline::InterimOfflineDocsState offline;
  qm::testing::InterimDocEngine engine;
  qm::testing::TempDir dir;
  std::unique_ptr<DocsProgram> program;
};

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
