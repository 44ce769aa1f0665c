// The engine process over the fake launcher: what it writes to the engine, and that the output
// of a process the state let go never moves the state of a newer one.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "engine/process/engine_process.h"
#include "engine/state/pack_folder.h"
#include "platform/fake/fake_child_launcher.h"
#include "support/test_files.h"

namespace qm::engine {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using testing::write_text;

struct NoPort final : WopiPort {
  std::uint16_t local_server_port() override { return 0; }
};

class FakeEngineProcess : public ::testing::Test {
 protected:
  FakeEngineProcess() {
    write_text(program_, "#!/bin/sh\n");
    engine_->install = PackStatus::installed();
    EngineLimits limits;
    limits.stop_wait = 300ms;
    limits.stop_poll = 10ms;
    process_ = std::make_unique<EngineProcess>(
        engine_, EngineSetup{launcher_, port_, program_, data_ / kPackVersion, std::nullopt, 2},
        limits);
  }
  // Waits until the run is in `state`, at most 5 s.
  bool wait_for(EngineRun::State state) {
    std::unique_lock lock(engine_->mu);
    return engine_->changed.wait_for(lock, 5s, [&] { return engine_->run.state == state; });
  }
  EngineRun run() {
    std::lock_guard lock(engine_->mu);
    return engine_->run;
  }

  TempDir data_;
  std::filesystem::path program_ = data_ / kEngineProgram;
  std::shared_ptr<Engine> engine_ = std::make_shared<Engine>();
  platform::fake::FakeChildLauncher launcher_;
  NoPort port_;
  std::unique_ptr<EngineProcess> process_;
};

TEST_F(FakeEngineProcess, CommandLineWithoutALogAndTheStopRequest) {
  process_->acquire();
  ASSERT_EQ(launcher_.spawns().size(), 1u);
  const auto first = launcher_.spawns()[0];
  EXPECT_EQ(first.args,
            (std::vector<std::string>{"--pack", (data_ / kPackVersion).string(), "--wopi-port", "0",
                                      "--memory-mb", "2048", "--cpus", "2"}))
      << "no engine folder: no --log";
  first.child->say("LISTEN 5000\nREADY\n");
  ASSERT_TRUE(wait_for(EngineRun::State::ready));
  std::thread ends([&] {
    std::this_thread::sleep_for(50ms);
    first.child->end();
  });
  process_->stop();
  ends.join();
  EXPECT_EQ(first.child->input(), "stop\n");
  EXPECT_TRUE(first.child->input_closed());
}

TEST_F(FakeEngineProcess, AnOldReaderNeverTouchesANewerProcess) {
  process_->acquire();
  const auto old = launcher_.spawns()[0].child;
  process_->stop();  // the old one does not end in time: it is let go, still running
  process_->acquire();
  ASSERT_EQ(launcher_.spawns().size(), 2u);
  const auto now = launcher_.spawns()[1].child;
  old->say("LISTEN 1111\nREADY\nSTOPPED error: old\n");
  old->end();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(run().state, EngineRun::State::starting) << "the old output changed nothing";
  now->say("LISTEN 2222\nREADY\n");
  ASSERT_TRUE(wait_for(EngineRun::State::ready));
  EXPECT_EQ(process_->ready_port(), 2222);
  now->say("STOPPED error: error: disk full\n");
  ASSERT_TRUE(wait_for(EngineRun::State::failed));
  EXPECT_EQ(run().message, "disk full");
  now->end();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(run().state, EngineRun::State::failed) << "the end of output keeps the failure";
  // acquire starts again from failed; a start failure is kept as the run's message.
  launcher_.fail_with("No such file or directory");
  process_->acquire();
  EXPECT_EQ(run().message, "Could not start the offline editor: No such file or directory");
}

// A quit or the pack's removal while a request waits for the engine to start: the wait ends with
// "stopped" and no second engine is started, by it or by any later wait, until a document asks.
TEST_F(FakeEngineProcess, AStopEndsTheWaitsAndNothingStartsAgainUntilADocumentAsks) {
  util::Result<std::uint16_t> waited = util::fail(std::string("not yet"));
  std::thread waiter([&] { waited = process_->wait_ready(); });
  ASSERT_TRUE(wait_for(EngineRun::State::starting));
  ASSERT_EQ(launcher_.spawns().size(), 1u);
  const auto first = launcher_.spawns()[0].child;
  std::thread ends([&] {
    while (first->input().empty()) std::this_thread::sleep_for(1ms);
    first->end();
  });
  process_->stop();
  waiter.join();
  ends.join();
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error(), "stopped");
  const auto later = process_->wait_ready();
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error(), "stopped");
  EXPECT_EQ(launcher_.spawns().size(), 1u) << "no engine after the stop";
  process_->acquire();
  EXPECT_EQ(launcher_.spawns().size(), 2u) << "a document's acquire starts one again";
  launcher_.spawns()[1].child->end();
}

// The idle watch stops only an engine nobody took back, and an idle stop holds nothing stopped.
TEST_F(FakeEngineProcess, AnIdleCheckNeverStopsAnEngineTakenBack) {
  process_->acquire();
  process_->release();
  process_->acquire();
  process_->idle_check(std::chrono::steady_clock::now() + std::chrono::hours(1));
  EXPECT_EQ(run().state, EngineRun::State::starting);
  EXPECT_TRUE(launcher_.spawns()[0].child->input().empty()) << "not asked to stop";
  process_->release();
  process_->idle_check(std::chrono::steady_clock::now() + std::chrono::hours(1));
  EXPECT_EQ(launcher_.spawns()[0].child->input(), "stop\n");
  launcher_.spawns()[0].child->end();
  std::lock_guard lock(engine_->mu);
  EXPECT_FALSE(engine_->held_stopped) << "a request may start the engine again after an idle stop";
}

}  // namespace
}  // namespace qm::engine
