#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "config/asset_table.h"
#include "docs/docs_program.h"
#include "docs/window_events.h"
#include "platform/fake/fake_facilities.h"
#include "support/engine_stand_ins.h"
#include "support/fake_cookie_store.h"
#include "support/fake_doc_answers.h"
#include "support/test_files.h"
#include "util/worker_pool.h"

namespace qm::docs::testing {

// Builds real entries in the fake window system instead of the application's own windows. Routes
// and the sign-in request go into one list, so a test can check their order too.
struct NullShell final : DocsShell {
  explicit NullShell(platform::Platform& p) : platform(p) {}
  util::Result<platform::Window*> build_doc_window(const DocWindowSpec& spec,
                                                   DocWindowPolicy&) override {
    platform::Window* w =
        platform.windows.create_window({.label = spec.label, .title = spec.title});
    // The web view gets the window's label, which lets page_ops find a document's page by the
    // label of the document.
    w->add_web_view({.label = spec.label, .url = spec.url});
    return w;
  }
  UrlPlace place_of(const util::Url&) override { return UrlPlace::in_app; }
  void open_url_external(const util::Url&) override {}
  void navigate_main(const std::string& route) override { routes.push_back(route); }
  void open_signin() override { routes.push_back("signin"); }
  platform::WebView* add_doc_view(platform::Window& window, const DocViewSpec& spec,
                                  DocWindowPolicy&) override {
    return window.add_web_view({.label = spec.label, .url = spec.url, .bounds = spec.bounds});
  }
  void set_doc_tabs(bool on) override { doc_tabs.push_back(on); }
  platform::Platform& platform;
  std::vector<std::string> routes;
  std::vector<bool> doc_tabs;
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

// The local host's files dropped by handle.
struct RecordingHost final : local::LocalDocHost {
  std::uint16_t port() override { return 0; }
  bool is_local_server_url(const util::Url&) override { return false; }
  void drop_files_for_handle(const std::string& handle) override { forgotten.push_back(handle); }
  std::vector<std::string> forgotten;
};

// The server route for every document; counts the engine uses given back.
struct CountingEngine final : engine::DocEngine {
  engine::DocRoute doc_route() override { return engine::DocRoute::server; }
  bool pack_installed() override { return false; }
  std::string engine_status_json() override { return "null"; }
  void start_pack_install() override {}
  void acquire_engine() override {}
  void release_engine() override { ++released; }
  void choose_mode(bool) override {}
  void open_pack_window() override {}
  int released = 0;
};

// The engine server never answers, and the clock below refuses to sleep, so no test spends real
// time waiting for a server to come up.
struct Never final : HealthCheck {
  bool reachable() override { return false; }
};
struct Stopped final : util::StoppableClock {
  bool sleep_for(std::chrono::milliseconds) override { return false; }
  void stop() override {}
};

// Nothing known of the offline state; the counts of waiting saves it was given are kept.
struct WaitingSavesState final : offline::OfflineDocsState {
  std::string offline_session_json() override { return R"({"online":null,"signed_in":null})"; }
  std::string offline_sync_text() override { return "All synced"; }
  // Each count is kept, not just the last, so a test can see the number rise and fall.
  void set_waiting_saves(std::size_t count) override { waiting_saves.push_back(count); }
  std::vector<std::size_t> waiting_saves;
};

// The documents on the fake platform, with the program's window-event routing.
struct ProgramFixture : ::testing::Test {
  // The program is made here, not in the member list, because its links refer to the members
  // below. The handler reads the program pointer only when an event arrives, so a test that
  // replaces the program gets its events routed to the new one.
  ProgramFixture() {
    program = std::make_unique<DocsProgram>(DocsProgramLinks{
        *app, shell, gate, host, offline, copies, answers, cookies, engine, records, dir.path(),
        std::make_shared<Never>(), std::make_unique<Stopped>()});
    f.window_side.windows.add_event_handler(
        [this](const std::string& label, platform::WindowEvent& e) {
          route_window_event(*program, label, e);
        });
  }
  Docs& docs() { return program->state(); }
  // Returns a copy taken under the lock, so it does not follow later changes: ask again after each
  // step. An unknown label throws.
  OpenDoc doc(const std::string& label) { return docs().open_docs.lock()->at(label); }
  bool is_open(const std::string& label) { return docs().open_docs.lock()->contains(label); }
  template <typename F>
  void change(const std::string& label, F f) {
    // The lock is held while f runs, so f should only edit the document it is given and not call
    // helpers that lock the table again.
    f(docs().open_docs.lock()->at(label));
  }
  // A local file opened in a window of its own; answers its label.
  std::string open_local(const std::string& name, const std::string& text = "v0") {
    const std::filesystem::path file = dir.path() / name;
    qm::testing::write_text(file, text);
    // The label is worked out before opening, from the number the next window will take: with
    // next_window at 3 it is "doc-3". This needs a file that is not open yet, since an open one
    // would be focused and no window made. The check below catches a failed open.
    const std::string label = "doc-" + std::to_string(docs().next_window.load());
    program->open_local_file_main(true, {file.string()});
    EXPECT_TRUE(is_open(label)) << name;
    return label;
  }
  std::string open_new(const std::string& ext = "docx") {
    const std::string label = "doc-" + std::to_string(docs().next_window.load());
    program->new_document_main(true, ext);
    return label;
  }
  // The page commands ({"op": …}) the document's page was sent, in order.
  std::vector<std::string> page_ops(const std::string& label) {
    // Commands still waiting in the loop have to reach the page first, or the newest would be
    // missing from the list.
    f.window_side.loop.run_pending();
    std::vector<std::string> out;
    if (platform::fake::WebView* v = f.window_side.windows.fake_view(label)) {
      for (const std::string& e : v->evals) {
        const auto at = e.find(".cmd(");
        // Keeps what stands between ".cmd(" and the closing two characters. For "x.cmd({});" the
        // match is at 1 and the size is 10, so 2 characters are taken from position 6, which gives
        // "{}".
        if (at != std::string::npos) out.push_back(e.substr(at + 5, e.size() - at - 7));
      }
    }
    return out;
  }
  std::vector<std::string> prompt_titles() {
    std::vector<std::string> out;
    for (const auto& m : f.dialogs.message_requests) out.push_back(m.title);
    return out;
  }

  platform::fake::Facilities f;
  config::AppContext context = config::build_context(config::builtin_assets());
  std::optional<core::App> app{core::App{f.platform, context, util::WorkerPool::global()}};
  NullShell shell{f.platform};
  RecordingGate gate;
  RecordingHost host;
  WaitingSavesState offline;
  offline::InterimOfflineCopies copies;
  qm::testing::FakeDocAnswers answers;
  qm::testing::FakeCookieStore cookies;
  CountingEngine engine;
  Docs records;
  qm::testing::TempDir dir;
  // Declared last so that it is destroyed first, while the members it was linked to are still
  // alive.
  std::unique_ptr<DocsProgram> program;
};

}  // namespace qm::docs::testing
