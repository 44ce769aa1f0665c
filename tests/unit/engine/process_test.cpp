// The engine process against the stand-in engine: its command line, readiness, stop, faults,
// start failures and the idle watch.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "engine/process/engine_process.h"
#include "engine/state/pack_folder.h"
#include "platform/linux/posix_child_launcher.h"
#include "support/test_files.h"

namespace qm::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_file;
using testing::TempDir;
using testing::write_text;

struct FixedPort final : WopiPort {
  std::uint16_t local_server_port() override { return 4711; }
};

// One fault of the stand-in engine for the life of the object.
struct Fault {
  // The child inherits the environment when it is started, so the object must exist before the
  // first acquire or wait_ready.
  explicit Fault(const char* value) { ::setenv("QM_ENGINE_STANDIN", value, 1); }
  ~Fault() { ::unsetenv("QM_ENGINE_STANDIN"); }
};

class EngineProcessTest : public ::testing::Test {
 protected:
  // SIGPIPE is ignored because writing the stop request to a child that has already ended would
  // otherwise kill the whole test program; the write then fails with an error instead.
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    for (const char* f : {"vmlinux", "initrd.gz", "rootfs.img"}) write_text(pack_ / f, "x");
    write_text(pack_ / "manifest.json", R"({"version":"26.04.4.2.1-1"})");
    engine_->install = PackStatus::installed();
  }

  // The limits are left at the program's own unless a test passes others; tests about the
  // three-second stop and the ten-minute idle time rely on that.
  std::unique_ptr<EngineProcess> make(EngineLimits limits = {}) {
    EngineSetup setup{launcher_, port_, program_, pack_, data_.path(), 8};
    return std::make_unique<EngineProcess>(engine_, setup, limits);
  }
  EngineRun run() {
    std::lock_guard lock(engine_->mu);
    return engine_->run;
  }
  // Gives -1 when the engine state holds no child, which the tests use to see that an ended one
  // was let go.
  int child_id() {
    std::lock_guard lock(engine_->mu);
    return engine_->child ? engine_->child->id() : -1;
  }
  // Waits until the run leaves `state` (the reader changes it), at most `limit`.
  bool wait_leave(EngineRun::State state, std::chrono::milliseconds limit) {
    // The predicate is checked before waiting, so a state that was left earlier returns true at
    // once; false means that the limit ran out.
    std::unique_lock lock(engine_->mu);
    return engine_->changed.wait_for(lock, limit, [&] { return engine_->run.state != state; });
  }

  TempDir data_;
  fs::path pack_ = data_ / kPackVersion;
  fs::path program_ = fs::path(QM_SOURCE_DIR) / "tools/engine-standin" / kEngineProgram;
  std::shared_ptr<Engine> engine_ = std::make_shared<Engine>();
  platform::native::PosixChildLauncher launcher_;
  FixedPort port_;
};

TEST_F(EngineProcessTest, StartsWithItsCommandLineAndStopsWhenAsked) {
  // A stop that waited out its limit instead of the exit would take a minute.
  EngineLimits limits;
  limits.stop_wait = 60s;
  auto process = make(limits);
  process->acquire();
  auto port = process->wait_ready();
  ASSERT_TRUE(port) << port.error();
  EXPECT_GT(*port, 0);
  EXPECT_EQ(process->ready_port(), *port);
  const std::string log = (data_ / kEngineLog).string();
  // Read before the stop, because afterwards the child is gone from the state and this would give
  // -1.
  const int pid = child_id();
  EXPECT_EQ(read_file(log), "--pack " + pack_.string() +
                                " --wopi-port 4711 --memory-mb 2048 --cpus 4 --log " + log +
                                "\npid " + std::to_string(pid) + "\n");
  const auto t0 = std::chrono::steady_clock::now();
  process->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
  EXPECT_EQ(run().state, EngineRun::State::stopped);
  // Signal 0 sends nothing and only asks whether the process exists. An ended child that nobody
  // waited for would still answer 0, so -1 shows that it was collected.
  EXPECT_EQ(::kill(pid, 0), -1) << "the stand-in ended and was waited for";
  EXPECT_EQ(process->ready_port(), std::nullopt);
}

TEST_F(EngineProcessTest, AnEngineDeafToStopIsLeftAfterThreeSeconds) {
  Fault fault("ignore-stop");
  auto process = make();
  ASSERT_TRUE(process->wait_ready());
  const int pid = child_id();
  const auto t0 = std::chrono::steady_clock::now();
  process->stop();
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, 2900ms);
  EXPECT_LT(took, 30s);
  EXPECT_EQ(::kill(pid, 0), 0) << "never killed by the program";
  ::kill(pid, SIGKILL);
}

TEST_F(EngineProcessTest, NoReadyTimesOut) {
  Fault fault("no-ready");
  EngineLimits limits;
  limits.start = 1500ms;
  auto process = make(limits);
  const auto t0 = std::chrono::steady_clock::now();
  auto port = process->wait_ready();
  ASSERT_FALSE(port);
  EXPECT_EQ(port.error(), "The offline editor did not start in time.");
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 1500ms);
  process->stop();
}

TEST_F(EngineProcessTest, ACrashStopsTheRunAndTheNextWaitStartsAgain) {
  Fault fault("crash-after-ready");
  auto process = make();
  ASSERT_TRUE(process->wait_ready());
  // The crash may come before or after this look at the state, so the test waits only while the
  // run is still ready.
  if (run().state == EngineRun::State::ready) {
    ASSERT_TRUE(wait_leave(EngineRun::State::ready, 5s));
  }
  EXPECT_EQ(run().state, EngineRun::State::stopped);
  EXPECT_EQ(child_id(), -1);
  // The fault is still set, so this second engine will crash as well; only its becoming ready is
  // checked.
  EXPECT_TRUE(process->wait_ready()) << "started once more";
  process->stop();
}

TEST_F(EngineProcessTest, StartFailuresAnswerAtOnce) {
  // The file exists but has no execute permission, so it gets past the check for a missing program
  // and fails only when it is launched.
  write_text(data_ / "plain", "not a program");
  ::chmod((data_ / "plain").c_str(), 0644);
  struct Case {
    const char* what;
    PackStatus install;
    fs::path program;
    bool pack_dir;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"no pack", PackStatus::missing(), program_, true,
       "The offline editing pack is not installed."},
      {"no program",
       PackStatus::installed(),
       {},
       true,
       "The offline editor component is missing from this installation."},
      {"a folder", PackStatus::installed(), data_.path(), true,
       "The offline editor component is missing from this installation."},
      {"no data folder", PackStatus::installed(), program_, false, "No application data folder."},
      {"not runnable", PackStatus::installed(), data_ / "plain", true,
       "Could not start the offline editor: Permission denied"},
  };
  for (const auto& c : cases) {
    // Each case has its own engine state, so a failure left by one cannot answer for the next.
    auto engine = std::make_shared<Engine>();
    engine->install = c.install;
    EngineSetup setup{launcher_,    port_,
                      c.program,    c.pack_dir ? std::optional<fs::path>(pack_) : std::nullopt,
                      data_.path(), 8};
    EngineProcess process(engine, setup, {});
    const auto t0 = std::chrono::steady_clock::now();
    auto port = process.wait_ready();
    ASSERT_FALSE(port) << c.what;
    EXPECT_EQ(port.error(), c.want) << c.what;
    // Not the start limit's two minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s) << c.what;
    EXPECT_EQ(engine->run.state, EngineRun::State::failed) << c.what;
  }
}

TEST_F(EngineProcessTest, UsersAndTheIdleWatch) {
  auto process = make();
  process->acquire();
  // Two users share one engine, so a single release must not make it idle.
  process->acquire();
  ASSERT_TRUE(process->wait_ready());
  process->release();
  {
    std::lock_guard lock(engine_->mu);
    EXPECT_EQ(engine_->users, 1u);
    EXPECT_FALSE(engine_->idle_since) << "one user is left";
  }
  // The check takes the time as an argument, so an hour can pass without waiting.
  process->idle_check(std::chrono::steady_clock::now() + 3600s);
  EXPECT_EQ(run().state, EngineRun::State::ready) << "never stopped while used";
  process->release();
  SteadyTime since;
  {
    std::lock_guard lock(engine_->mu);
    ASSERT_TRUE(engine_->idle_since);
    since = *engine_->idle_since;
  }
  // The limit is 600 s and includes its end: 599 s after the last release keeps the engine, 600 s
  // stops it. Counting from the stored time makes this exact.
  process->idle_check(since + 599s);
  EXPECT_EQ(run().state, EngineRun::State::ready) << "not idle long enough";
  process->idle_check(since + 600s);
  EXPECT_EQ(run().state, EngineRun::State::stopped);
  EXPECT_EQ(child_id(), -1);
  // One release more than there were acquires; an unsigned count going below 0 would wrap to a
  // huge number and the engine would never be idle again.
  process->release();
  std::lock_guard lock(engine_->mu);
  EXPECT_EQ(engine_->users, 0u) << "never below 0";
  EXPECT_TRUE(engine_->idle_since);
}

TEST_F(EngineProcessTest, AStartNobodyHoldsIsIdleFromTheStart) {
  EngineLimits limits;
  limits.idle = 200ms;
  limits.idle_check = 50ms;
  auto process = make(limits);
  // Waiting counts as no user, so without an acquire the idle time runs from the start, and the
  // watch, looking every 50 ms, can stop the engine after 200 ms.
  ASSERT_TRUE(process->wait_ready());
  process->start_idle_watch();
  EXPECT_TRUE(wait_leave(EngineRun::State::ready, 5s)) << "the idle watch stopped it";
}

}  // namespace
}  // namespace qm::engine
