/*
 * Installs the pending update and replaces this process with the new copy, or goes back to the
 * previous one. install_update takes the package on the UI thread and writes it on the blocking
 * pool; hand_over then gives up the instance name on the UI thread, and start_new_copy waits for
 * the new copy on the pool. The outcome returns to the UI loop, which either quits or reclaims the
 * name. The installer is shared through app.shared and guarded by installer_lock.
 */
#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_loop.h"
#include "platform/single_instance.h"
#include "platform/update_installer.h"
#include "shell/settings/shared.h"
#include "shell/updates/update_notice.h"
#include "shell/updates/updater.h"
#include "util/worker_pool.h"

namespace qm::shell {
namespace {

// Stands in until a real installer is set: it refuses each install with the same reason and does
// nothing on cleanup, so callers need no null test.
class NoInstaller final : public platform::UpdateInstaller {
 public:
  void remove_leftovers() override {}
  util::Status install(std::span<const std::uint8_t>) override { return util::fail(kWhy); }
  util::Status start_installed() override { return util::fail(kWhy); }
  bool installed_running() override { return false; }
  void commit() override {}
  util::Status roll_back() override { return util::fail(kWhy); }

 private:
  static constexpr const char* kWhy = "This copy of Quillmark cannot update itself";
};

std::shared_ptr<platform::UpdateInstaller> program_installer(Shared& shared) {
  std::lock_guard lock(shared.installer_lock);
  if (!shared.installer) shared.installer = std::make_shared<NoInstaller>();
  return shared.installer;
}

using Done = std::shared_ptr<std::promise<void>>;

// Without a session bus nobody holds the name: a new copy that still runs after this long is up.
constexpr std::chrono::milliseconds kUnguardedSettle{3000};

// Starts the new copy and waits until it has taken the instance name, ended, or had `limit`.
util::Status start_new_copy(ShellApp& app, platform::UpdateInstaller& installer,
                            std::chrono::milliseconds limit) {
  if (auto started = installer.start_installed(); !started) return started;
  using Clock = std::chrono::steady_clock;
  const auto begun = Clock::now();
  for (;;) {
    // This process released the name before the wait began, so a held name means that another copy
    // has it. No value means that the holder cannot be asked for.
    const std::optional<bool> held = app.platform.single_instance.name_held();
    if (held.value_or(false)) return {};
    if (!installer.installed_running()) {
      return util::fail("The new copy of Quillmark ended while it was starting");
    }
    const auto waited = Clock::now() - begun;
    // Without an answer about the name, running for long enough has to do. With a limit of 30000
    // ms that is 3000 ms; with a limit of 2000 ms it is 2000 ms.
    if (!held && waited >= std::min(limit, kUnguardedSettle)) return {};
    if (waited >= limit) {
      // Rounds up to whole seconds, so 1500 ms is reported as 2 s and not as 1 s.
      return util::fail("The new copy of Quillmark did not start within " +
                        std::to_string((limit.count() + 999) / 1000) + " s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The new copy is in place. The name goes first: a new copy that found it taken would hand its
// start to this process and quit. When the new copy does not come up, the previous one goes
// back in its place and this process takes the name back and runs on.
void hand_over(ShellApp& app, platform::UpdateInstaller& installer, std::chrono::milliseconds limit,
               Done done) {
  app.platform.single_instance.release();
  (void)app.shared.blocking.spawn_blocking(app.pool, [&app, &installer, limit, done] {
    const util::Status started = start_new_copy(app, installer, limit);
    if (started) {
      // Done before the quit is posted, while this process is still certain to run.
      installer.commit();
      app.platform.loop.post([&app, done] {
        app.platform.loop.quit(0);
        done->set_value();
      });
      return;
    }
    std::string error = started.error();
    // When going back fails too, both reasons are shown in the one notice.
    if (auto back = installer.roll_back(); !back) error += "; " + back.error();
    app.platform.loop.post([&app, error, done] {
      app.platform.single_instance.reclaim();
      show_update_notice(app, "Update failed", error);
      done->set_value();
    });
  });
}

}  // namespace

std::future<void> install_update(ShellApp& app, platform::UpdateInstaller& installer,
                                 std::chrono::milliseconds start_limit) {
  platform::require_ui_thread(app.platform.loop, "install_update");
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::optional<PendingUpdate> update;
  {
    std::lock_guard lock(app.shared.pending_update_lock);
    // The swap empties the shared slot under the lock, so a second click finds no update and
    // cannot install the same package twice. Its future is ready at once.
    update.swap(app.shared.pending_update);
  }
  if (!update) {
    done->set_value();
    return finished;
  }
  // Shared, so that copying the task copies a pointer and not the package, which may be hundreds
  // of megabytes.
  auto package = std::make_shared<std::vector<std::uint8_t>>(std::move(update->package));
  (void)app.shared.blocking.spawn_blocking(
      app.pool, [&app, &installer, package, start_limit, done] {
        if (auto installed = installer.install(*package); !installed) {
          show_update_notice(app, "Update failed", installed.error());
          done->set_value();
          return;
        }
        app.platform.loop.post([&app, &installer, start_limit, done] {
          hand_over(app, installer, start_limit, done);
        });
      });
  return finished;
}

void set_update_installer(Shared& shared, std::shared_ptr<platform::UpdateInstaller> installer) {
  std::lock_guard lock(shared.installer_lock);
  // A running install holds its installer by plain reference, so a replaced one is kept here and
  // not destroyed under that task.
  if (shared.installer) shared.retired_installers.push_back(std::move(shared.installer));
  shared.installer = std::move(installer);
}

void install_update(ShellApp& app) {
  // The temporary shared_ptr ends with this statement. The installer lives on because the shared
  // state still owns it, as the current or as a retired one.
  install_update(app, *program_installer(app.shared));
}

void remove_update_leftovers(ShellApp& app) {
  (void)app.shared.blocking.spawn_blocking(
      app.pool, [installer = program_installer(app.shared)] { installer->remove_leftovers(); });
}

}  // namespace qm::shell
