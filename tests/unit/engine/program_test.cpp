// The engine program as the pack window and the documents reach it: setup from the folders, the
// status object, and the actions that change the pack and the mode.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "config/app_context.h"
#include "config/asset_table.h"
#include "engine/engine_program.h"
#include "engine/state/engine_settings.h"
#include "engine/state/pack_folder.h"
#include "platform/fake/fake_facilities.h"
#include "platform/linux/posix_child_launcher.h"
#include "support/run_until.h"
#include "support/standin_process.h"
#include "support/test_files.h"
#include "util/worker_pool.h"

namespace qm::engine {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_text;

struct RecordingWindow final : PackWindowHost {
  void open_pack_window() override { ++opened; }
  void close_pack_window() override { ++closed; }
  void send_status(const std::string& json) override { sent.push_back(json); }
  int opened = 0, closed = 0;
  std::vector<std::string> sent;
};

struct CountingListener {
  void on_engine_status() { ++calls; }
  int calls = 0;
};

struct NoPort final : WopiPort {
  std::uint16_t local_server_port() override { return 0; }
};

class EngineProgramTest : public ::testing::Test {
 protected:
  void install_pack(const std::string& manifest) {
    for (const char* f : {"vmlinux", "initrd.gz", "rootfs.img"}) write_text(pack_ / f, "x");
    write_text(pack_ / "manifest.json", manifest);
  }
  std::unique_ptr<EngineProgram> make(fs::path program_dir = "/nonexistent") {
    auto p = std::make_unique<EngineProgram>(
        EngineProgramLinks{app, window, launcher, port, config_.path(), data_.path(), program_dir});
    p->subscribe_status([this] { listener.on_engine_status(); });
    p->engine_init(app);
    return p;
  }
  // Runs what the engine posted to the UI thread until `done` holds or a minute has passed.
  template <typename F>
  bool settle(F done) {
    const auto turn = [&] { return f.window_side.loop.run_pending(); };
    qm::testing::run_until(done, turn, std::chrono::seconds(60));
    f.window_side.loop.run_pending();
    return done();
  }

  platform::fake::Facilities f;
  config::AppContext context = config::build_context(config::builtin_assets());
  core::App app{f.platform, context, util::WorkerPool::global()};
  RecordingWindow window;
  CountingListener listener;
  platform::native::PosixChildLauncher launcher;
  NoPort port;
  TempDir config_, data_;
  fs::path engine_dir_ = data_ / kEngineFolder;
  fs::path pack_ = engine_dir_ / kPackVersion;
};

TEST_F(EngineProgramTest, SetupReadsTheFoldersAndTheStatusNamesEverything) {
  install_pack(R"({"version":"26.04.4.2.1-1","files":[{"size":1048576},{"size":2097152}]})");
  write_text(engine_dir_ / "26.01.0.0.0-1" / "vmlinux", "old");
  write_text(config_ / "docs-engine.json", R"({"mode":"local"})");
  auto p = make();
  EXPECT_EQ(p->engine_status_json(),
            R"({"version":"26.04.4.2.1-1","platform":"linux-x86_64","mode":"local",)"
            R"("install":{"state":"installed"},"installed_bytes":3145728,"running":"stopped",)"
            R"("error":null})");
  EXPECT_FALSE(fs::exists(engine_dir_ / "26.01.0.0.0-1")) << "old packs go at setup";
  EXPECT_EQ(p->doc_route(), DocRoute::local);
  // The engine program is missing here: a wait fails and the status carries the reason.
  EXPECT_FALSE(p->process().wait_ready());
  EXPECT_NE(p->engine_status_json().find(
                R"("running":"failed","error":"The offline editor component is missing from )"
                R"(this installation."})"),
            std::string::npos);
}

// An engine that fails with a message in Latin-1 (a file name it could not open): the pack
// window gets the status with the byte replaced, and the program goes on.
TEST_F(EngineProgramTest, AFailureMessageThatIsNotUtf8ReachesThePackWindow) {
  install_pack(R"({"version":"26.04.4.2.1-1"})");
  ::setenv("QM_ENGINE_STANDIN", "start-error:cannot open caf\xE9.odt", 1);
  auto p = make(fs::path(QM_SOURCE_DIR) / "tools/engine-standin");
  auto port = p->wait_engine_ready();
  ::unsetenv("QM_ENGINE_STANDIN");
  ASSERT_FALSE(port);
  EXPECT_EQ(port.error(), "cannot open caf\xE9.odt");
  const std::string want = "\"running\":\"failed\",\"error\":\"cannot open caf\xEF\xBF\xBD.odt\"}";
  EXPECT_NE(p->engine_status_json().find(want), std::string::npos) << p->engine_status_json();
  ASSERT_TRUE(settle(
      [&] { return !window.sent.empty() && window.sent.back().find(want) != std::string::npos; }));
}

// The mode changes from several threads at once (the pack window, a finished download, a
// removal): a reader meanwhile never finds a torn file, which would read as "ask", and the file
// ends with the mode the program holds.
TEST_F(EngineProgramTest, TheModeFileIsNeverTornAndEndsWithTheLastChange) {
  auto p = make();
  const fs::path file = config_ / "docs-engine.json";
  p->set_engine_mode(EngineMode::server);
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      if (read_engine_mode(file) == EngineMode::ask) ++torn;
    }
  });
  std::vector<std::thread> writers;
  for (EngineMode m : {EngineMode::local, EngineMode::server}) {
    writers.emplace_back([&p, m] {
      for (int i = 0; i < 300; ++i) p->set_engine_mode(m);
    });
  }
  for (auto& w : writers) w.join();
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  EngineMode held;
  {
    std::lock_guard lock(p->record().mu);
    held = p->record().mode;
  }
  EXPECT_EQ(read_engine_mode(file), held);
}

TEST_F(EngineProgramTest, InstallWhileDownloadingChangesNothing) {
  auto p = make();
  {
    std::lock_guard lock(p->record().mu);
    p->record().install = PackStatus::downloading(5, 10);
    p->record().cancel = true;
  }
  p->start_pack_install();
  std::lock_guard lock(p->record().mu);
  EXPECT_EQ(p->record().install, PackStatus::downloading(5, 10));
  EXPECT_TRUE(p->record().cancel) << "the running download's flag stays";
}

TEST_F(EngineProgramTest, RemoveAnswersFirstThenThePackGoesAndTheModeIsServer) {
  install_pack(R"({"version":"26.04.4.2.1-1"})");
  write_text(engine_dir_ / (std::string(kPackVersion) + ".partial") / "vmlinux", "part");
  auto p = make();
  p->set_engine_mode(EngineMode::local);
  window.sent.clear();
  listener.calls = 0;
  p->start_pack_remove();
  ASSERT_TRUE(settle([&] { return !window.sent.empty() && !fs::exists(pack_); }));
  ASSERT_TRUE(settle(
      [&] { return p->engine_status_json().find(R"("mode":"server")") != std::string::npos; }));
  EXPECT_NE(p->engine_status_json().find(R"("install":{"state":"missing"})"), std::string::npos);
  EXPECT_FALSE(fs::exists(engine_dir_ / (std::string(kPackVersion) + ".partial")));
  // The mode is held before it is written: the file follows.
  EXPECT_TRUE(
      settle([&] { return read_file(config_ / "docs-engine.json") == R"({"mode":"server"})"; }));
  ASSERT_TRUE(settle([&] { return listener.calls >= 2; }));
  EXPECT_EQ(p->doc_route(), DocRoute::server);
}

// Remove Pack asks over the pack window; only its confirming button removes the pack, and a
// second ask while the question is up shows no second question.
TEST_F(EngineProgramTest, TheRemoveQuestionRemovesOnlyWhenConfirmed) {
  install_pack(R"({"version":"26.04.4.2.1-1"})");
  auto p = make();
  for (std::optional<std::size_t> refused :
       {std::optional<std::size_t>{}, std::optional<std::size_t>{0}}) {
    p->ask_pack_remove();
    p->ask_pack_remove();
    ASSERT_EQ(f.dialogs.message_requests.size(), 1u);
    ASSERT_TRUE(f.dialogs.message_answers.answer(refused));
    f.dialogs.message_requests.clear();
  }
  p->ask_pack_remove();
  ASSERT_EQ(f.dialogs.message_requests.size(), 1u);
  const platform::MessageRequest& q = f.dialogs.message_requests[0];
  EXPECT_EQ(q.title, "Offline Editing Pack");
  EXPECT_EQ(q.text,
            "Remove the Offline Editing Pack? Files on this computer will then open with the "
            "Quillmark server.");
  EXPECT_EQ(q.parent_label, "enginepack");
  EXPECT_EQ(q.buttons, (std::vector<std::string>{"Cancel", "Remove Pack"}));
  EXPECT_EQ(q.default_button, std::optional<std::size_t>{0}) << "Return keeps the pack";
  EXPECT_TRUE(fs::exists(pack_)) << "nothing goes before the answer";
  ASSERT_TRUE(f.dialogs.message_answers.answer(std::size_t{1}));
  ASSERT_TRUE(settle([&] { return !fs::exists(pack_); }));
  ASSERT_TRUE(settle(
      [&] { return p->engine_status_json().find(R"("state":"missing")") != std::string::npos; }));
}

TEST_F(EngineProgramTest, TheOfferAnswerSetsTheModeAndOpensTheWindow) {
  auto p = make();
  EXPECT_EQ(p->doc_route(), DocRoute::wait_offer);
  p->choose_mode(false);
  EXPECT_EQ(p->doc_route(), DocRoute::server);
  EXPECT_EQ(window.opened, 0);
  EXPECT_EQ(listener.calls, 1) << "the documents move on at once";
  EXPECT_EQ(read_file(config_ / "docs-engine.json"), R"({"mode":"server"})");
  install_pack(R"({"version":"26.04.4.2.1-1"})");
  {
    std::lock_guard lock(p->record().mu);
    p->record().install = PackStatus::installed();
  }
  p->choose_mode(true);
  EXPECT_EQ(window.opened, 1);
  EXPECT_EQ(p->doc_route(), DocRoute::local) << "installed: nothing to download";
}

// Each subscriber hears every change until it leaves, also one that leaves while it is told.
TEST_F(EngineProgramTest, StatusSubscribersHearEachChangeUntilTheyLeave) {
  auto p = make();
  int second = 0, leaving = 0;
  const auto id = p->subscribe_status([&] { ++second; });
  std::uint64_t self = 0;
  self = p->subscribe_status([&] {
    ++leaving;
    p->unsubscribe_status(self);
  });
  p->choose_mode(false);
  EXPECT_EQ(listener.calls, 1);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(leaving, 1);
  p->unsubscribe_status(id);
  p->choose_mode(false);
  EXPECT_EQ(listener.calls, 2);
  EXPECT_EQ(second, 1) << "it left";
  EXPECT_EQ(leaving, 1) << "it left while it was told";
}

TEST_F(EngineProgramTest, AnInstallFromTheServiceSetsModeLocalAndRemovesOldPacks) {
  qm::testing::StandinProcess standin(QM_SOURCE_DIR, QM_BINARY_DIR);
  ASSERT_GT(standin.port(), 0);
  write_text(engine_dir_ / "26.01.0.0.0-1" / "vmlinux", "old");
  auto p = std::make_unique<EngineProgram>(
      EngineProgramLinks{app,
                         window,
                         launcher,
                         port,
                         config_.path(),
                         data_.path(),
                         {},
                         engine_limits(),
                         "https://localhost:" + std::to_string(standin.port())});
  p->subscribe_status([this] { listener.on_engine_status(); });
  p->engine_init(app);
  EXPECT_FALSE(p->pack_installed());
  p->start_pack_install();
  ASSERT_TRUE(settle([&] { return p->pack_installed(); }));
  ASSERT_TRUE(settle([&] { return p->doc_route() == DocRoute::local && !window.sent.empty(); }));
  // The mode is stored right after it is set, through a temporary file synced to the disk.
  EXPECT_TRUE(
      settle([&] { return read_file(config_ / "docs-engine.json") == R"({"mode":"local"})"; }));
  EXPECT_TRUE(pack_files_present(pack_));
  // Old packs go on a thread of their own.
  EXPECT_TRUE(settle([&] { return !fs::exists(engine_dir_ / "26.01.0.0.0-1"); }));
  EXPECT_NE(window.sent.back().find(R"("install":{"state":"installed"})"), std::string::npos);
  EXPECT_GT(listener.calls, 0);
  EXPECT_NE(p->engine_status_json().find(R"("installed_bytes":5888,)"), std::string::npos)
      << "the stand-in's three files";
}

}  // namespace
}  // namespace qm::engine
