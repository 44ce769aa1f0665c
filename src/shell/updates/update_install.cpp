#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/event_loop.h"
#include "platform/single_instance.h"
#include "platform/update_installer.h"
#include "shell/settings/shared.h"
#include "shell/tray/tray_actions.h"
#include "shell/updates/update_notice.h"
#include "shell/updates/updater.h"
#include "util/worker_pool.h"

namespace qm::shell {
namespace {

class NoInstaller final : public platform::UpdateInstaller {
 public:
  util::Status install(std::span<const std::uint8_t>) override { return util::fail(kWhy); }
  util::Status start_installed() override { return util::fail(kWhy); }

 private:
  static constexpr const char* kWhy = "This copy of Quillmark cannot update itself";
};

std::shared_ptr<platform::UpdateInstaller> program_installer(Shared& shared) {
  std::lock_guard lock(shared.installer_lock);
  if (!shared.installer) shared.installer = std::make_shared<NoInstaller>();
  return shared.installer;
}

// The new copy is in place. The name goes first: a new copy that found it taken would hand its
// start to this process and quit.
void restart(ShellApp& app, platform::UpdateInstaller& installer) {
  app.platform.single_instance.release();
  if (auto started = installer.start_installed(); !started) {
    show_update_notice(app, "Update failed", started.error());
    return;
  }
  app.platform.loop.quit(0);
}

}  // namespace

std::future<void> install_update(ShellApp& app, platform::UpdateInstaller& installer) {
  platform::require_ui_thread(app.platform.loop, "install_update");
  std::optional<PendingUpdate> update;
  {
    std::lock_guard lock(app.shared.pending_update_lock);
    update.swap(app.shared.pending_update);
  }
  if (!update) {
    std::promise<void> nothing;
    nothing.set_value();
    return nothing.get_future();
  }
  auto package = std::make_shared<std::vector<std::uint8_t>>(std::move(update->package));
  return app.pool.spawn_blocking([&app, &installer, package] {
    if (auto installed = installer.install(*package); !installed) {
      show_update_notice(app, "Update failed", installed.error());
      return;
    }
    app.platform.loop.post([&app, &installer] { restart(app, installer); });
  });
}

void set_update_installer(Shared& shared, std::shared_ptr<platform::UpdateInstaller> installer) {
  std::lock_guard lock(shared.installer_lock);
  if (shared.installer) shared.retired_installers.push_back(std::move(shared.installer));
  shared.installer = std::move(installer);
}

void install_update(ShellApp& app) {
  install_update(app, *program_installer(app.shared));
}

}  // namespace qm::shell
