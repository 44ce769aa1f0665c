/*
 * Runs the engine as a child process and keeps its state in the shared Engine record, under that
 * record's mutex. acquire() or wait_ready() spawns it; a detached reader thread then turns its
 * output lines into run states and wakes waiters through `changed`. stop() and idle_check() both
 * take the child out of the record under the lock, then wait for its exit outside it. Each reader
 * compares its own child with the record's, so late output of a replaced process leaves the run
 * state alone.
 */
#include "engine/process/engine_process.h"

#include <array>
#include <condition_variable>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/process/cpu_count.h"
#include "engine/process/output_lines.h"
#include "engine/state/pack_folder.h"

namespace qm::engine {

namespace fs = std::filesystem;

namespace {

using RunState = EngineRun::State;

// Follows one process's output; touches the state only while it still holds that process.
void read_engine_output(std::shared_ptr<Engine> engine,
                        std::shared_ptr<platform::ChildProcess> mine,
                        std::unique_ptr<platform::ChildOutput> output) {
  std::optional<std::uint16_t> port;
  LineSplitter lines;
  std::array<char, 8192> buffer{};
  for (std::size_t n; (n = output->read(buffer)) > 0;) {
    lines.feed(std::string_view(buffer.data(), n), [&](std::string_view line) {
      std::lock_guard lock(engine->mu);
      // After a stop or a respawn the record holds no child or another one, so this line is stale
      // and must not overwrite the newer state.
      if (engine->child != mine) return;
      const LineEffect effect = read_output_line(line, port);
      switch (effect.kind) {
        case LineEffect::Kind::ready:
          engine->run = {RunState::ready, effect.port, {}};
          break;
        case LineEffect::Kind::stopped:
          engine->run = {};
          break;
        case LineEffect::Kind::failed:
          engine->run = {RunState::failed, 0, effect.message};
          break;
        case LineEffect::Kind::none:
          return;
      }
      engine->changed.notify_all();
    });
  }
  output.reset();
  std::shared_ptr<platform::ChildProcess> taken;
  {
    std::lock_guard lock(engine->mu);
    if (engine->child == mine) {
      taken = std::exchange(engine->child, nullptr);
      engine->input.reset();
      // A failure stays, so that wait_ready can still return its message; any other state ends as
      // stopped.
      if (engine->run.state != RunState::failed) engine->run = {};
    }
    engine->changed.notify_all();
  }
  // Done outside the lock, so that waiting for the process holds up no other user of the record.
  // Null when a stop or a respawn has already taken the child.
  if (taken) taken->wait();
  // post_status locks the same non-recursive mutex, so it must come after the block above has
  // released it.
  post_status(*engine);
}

}  // namespace

std::vector<std::string> engine_arguments(const fs::path& pack_dir, std::uint16_t wopi_port,
                                          unsigned cpus, const std::optional<fs::path>& log) {
  std::vector<std::string> args{
      "--pack", pack_dir.string(), "--wopi-port",       std::to_string(wopi_port), "--memory-mb",
      "2048",   "--cpus",          std::to_string(cpus)};
  if (log) {
    args.push_back("--log");
    args.push_back(log->string());
  }
  return args;
}

// `mu` guards `stopping` and is separate from the engine's mutex.
struct EngineProcess::IdleWatch {
  std::mutex mu;
  std::condition_variable wake;
  bool stopping = false;
  std::thread thread;
};

EngineProcess::EngineProcess(std::shared_ptr<Engine> engine, EngineSetup setup, EngineLimits limits)
    : engine_(std::move(engine)), setup_(std::move(setup)), limits_(limits) {}

EngineProcess::~EngineProcess() {
  if (!watch_) return;
  {
    // Set under the mutex, so the watch cannot miss it between testing the flag and going to
    // sleep.
    std::lock_guard lock(watch_->mu);
    watch_->stopping = true;
  }
  watch_->wake.notify_all();
  // The thread uses `this`, so it must end before the members go; a check in progress finishes
  // first, with its wait for the exit.
  watch_->thread.join();
}

// The caller must hold the engine's mutex. `run` ends as starting, or as failed with a message, so
// callers read the outcome there.
void EngineProcess::spawn_locked() {
  Engine& e = *engine_;
  auto failed = [&](std::string message) { e.run = {RunState::failed, 0, std::move(message)}; };
  if (e.install.state != PackStatus::State::installed)
    return failed("The offline editing pack is not installed.");
  std::error_code ec;
  if (setup_.program.empty() || !fs::is_regular_file(setup_.program, ec))
    return failed("The offline editor component is missing from this installation.");
  if (!setup_.pack_dir) return failed("No application data folder.");
  std::optional<fs::path> log;
  if (setup_.engine_dir) log = *setup_.engine_dir / kEngineLog;
  const auto args = engine_arguments(*setup_.pack_dir, setup_.wopi.local_server_port(),
                                     engine_cpus(setup_.processors), log);
  auto started = setup_.launcher.spawn(setup_.program, args);
  if (!started) return failed("Could not start the offline editor: " + started.error());
  // A previous input closes and a previous process goes to the reaper as they are replaced.
  e.input = std::move(started->input);
  e.child = started->process;
  e.run = {RunState::starting, 0, {}};
  // The thread shares ownership of the record and so may outlive this object. It cannot handle a
  // line before the caller releases the mutex, and by then `child` is set.
  std::thread(read_engine_output, engine_, started->process, std::move(started->output)).detach();
}

void EngineProcess::acquire() {
  std::lock_guard lock(engine_->mu);
  Engine& e = *engine_;
  ++e.users;
  e.idle_since.reset();
  // Lifts the hold of an earlier stop(), so wait_ready may start the engine again.
  e.held_stopped = false;
  // A starting or ready engine is shared; a failed one is tried again for the new user.
  if (e.run.state == RunState::stopped || e.run.state == RunState::failed) {
    spawn_locked();
    e.changed.notify_all();
  }
}

void EngineProcess::release() {
  std::lock_guard lock(engine_->mu);
  Engine& e = *engine_;
  // With two users, the first release only lowers the count to 1 and the second starts the idle
  // clock. A surplus release restarts the clock, and the test below keeps the unsigned count from
  // wrapping.
  if (e.users <= 1) e.idle_since = std::chrono::steady_clock::now();
  if (e.users > 0) --e.users;
}

std::optional<std::uint16_t> EngineProcess::ready_port() {
  std::lock_guard lock(engine_->mu);
  if (engine_->run.state != RunState::ready) return std::nullopt;
  return engine_->run.port;
}

std::optional<std::uint16_t> EngineProcess::wait_running() {
  const auto deadline = std::chrono::steady_clock::now() + limits_.start;
  std::unique_lock lock(engine_->mu);
  Engine& e = *engine_;
  // Returns at once unless the engine is starting. After a timeout the state is still starting, so
  // the next test gives none.
  e.changed.wait_until(lock, deadline, [&e] { return e.run.state != RunState::starting; });
  if (e.run.state != RunState::ready) return std::nullopt;
  return e.run.port;
}

util::Result<std::uint16_t> EngineProcess::wait_ready() {
  const auto deadline = std::chrono::steady_clock::now() + limits_.start;
  std::unique_lock lock(engine_->mu);
  Engine& e = *engine_;
  // A stop and a restart may both happen while this thread sleeps; the changed count reveals the
  // stop even when `run` is starting or ready again.
  const std::uint64_t stops = e.stops;
  for (;;) {
    // The second test is for calls made after stop(). An idle stop does not set `held_stopped`, so
    // a later caller may start the engine again.
    if (e.stops != stops || (e.held_stopped && e.run.state == RunState::stopped))
      return util::fail("stopped");
    switch (e.run.state) {
      case RunState::ready:
        return e.run.port;
      case RunState::failed:
        return util::fail(e.run.message);
      case RunState::stopped:
        spawn_locked();
        // A start nobody holds still ends once it has been idle long enough.
        if (e.users == 0 && e.run.state == RunState::starting)
          e.idle_since = std::chrono::steady_clock::now();
        break;
      case RunState::starting:
        if (std::chrono::steady_clock::now() >= deadline)
          return util::fail("The offline editor did not start in time.");
        // A wake-up may be spurious or for another change, so the loop tests everything again; the
        // deadline from the entry is not extended.
        e.changed.wait_until(lock, deadline);
        break;
    }
  }
}

namespace {

// The locked half of a stop: asks the engine to end and takes it out of the state; waiters wake.
std::shared_ptr<platform::ChildProcess> take_engine_locked(Engine& e) {
  // Moving leaves `e.input` null, and the moved input is destroyed once "stop" is written.
  if (auto input = std::move(e.input)) input->write("stop\n");
  e.run = {};
  ++e.stops;
  e.changed.notify_all();
  // With `child` null the reader no longer matches, so the process's last lines cannot change
  // `run`.
  return std::exchange(e.child, nullptr);
}

}  // namespace

void EngineProcess::await_exit(const std::shared_ptr<platform::ChildProcess>& child) const {
  if (!child) return;
  const auto until = std::chrono::steady_clock::now() + limits_.stop_wait;
  // With the default limits this looks about 30 times, every 100 ms for 3 s, then returns even if
  // the process still runs.
  while (!child->exited() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(limits_.stop_poll);
}

void EngineProcess::stop() {
  std::shared_ptr<platform::ChildProcess> child;
  {
    std::lock_guard lock(engine_->mu);
    engine_->held_stopped = true;
    child = take_engine_locked(*engine_);
  }
  await_exit(child);
}

void EngineProcess::idle_check(SteadyTime now) {
  std::shared_ptr<platform::ChildProcess> child;
  {
    // Decided and done under one lock: a window that acquires meanwhile keeps its engine.
    std::lock_guard lock(engine_->mu);
    Engine& e = *engine_;
    // `idle_since` stays set after a stop, so without the test for a child each later check would
    // count another stop.
    if (e.users == 0 && e.idle_since && now - *e.idle_since >= limits_.idle && e.child)
      child = take_engine_locked(e);
  }
  await_exit(child);
}

void EngineProcess::start_idle_watch() {
  if (watch_) return;
  watch_ = std::make_unique<IdleWatch>();
  watch_->thread = std::thread([this] {
    std::unique_lock lock(watch_->mu);
    // wait_for returns the predicate's value: false when the interval has passed, true when the
    // destructor asks for the end.
    while (!watch_->wake.wait_for(lock, limits_.idle_check, [this] { return watch_->stopping; })) {
      // The check may wait for the engine's exit; without the lock held, the destructor can set
      // `stopping` meanwhile.
      lock.unlock();
      idle_check(std::chrono::steady_clock::now());
      lock.lock();
    }
  });
}

}  // namespace qm::engine
