/*
 * Decides whether this process becomes the running copy, and if so builds its desktop. The claim
 * comes before the display is opened, so a start that only forwards its arguments needs no
 * display. Null facilities tell the caller to exit with the code beside them.
 */
#include "app/desktop_start.h"

#include <iostream>
#include <utility>

#include "platform/deep_links.h"
#include "platform/gtk/dbus/single_instance.h"
#include "platform/web_context.h"

namespace qm::app {

DesktopStart start_desktop(const platform::DesktopIdentity& identity,
                           const std::optional<std::filesystem::path>& working_folder,
                           const std::vector<std::string>& args, const std::string& program,
                           std::function<void(platform::LaunchRequest)>& on_launch) {
  auto instance = std::make_unique<platform::gtk::DbusSingleInstance>(identity.id);
  const platform::InstanceRole role =
      instance->claim({working_folder ? working_folder->string() : std::string(), args},
                      [&on_launch](platform::LaunchRequest r) {
                        // Held by reference and tested at each launch: the caller can set the
                        // handler after this returns and clear it at shutdown. A launch that comes
                        // while it is empty is dropped.
                        if (on_launch) on_launch(std::move(r));
                      });
  if (role == platform::InstanceRole::forwarded) return {nullptr, 0};
  if (role == platform::InstanceRole::failed) {
    std::cerr << "Quillmark is already running but did not take this start over: "
              << instance->last_error() << "\n";
    return {nullptr, 1};
  }
  // The claimed instance moves into the facilities, which keep it from here on.
  auto facilities = platform::gtk::Facilities::create(std::move(instance), identity, program);
  if (!facilities) {
    std::cerr << "error while building Quillmark: no display\n";
    return {nullptr, 1};
  }
  platform::Platform& plat = facilities->platform();
  (void)plat.deep_links.install_desktop_entry();
  if (const platform::WebSandbox sandbox = plat.web.sandbox(); !sandbox.on)
    std::cerr << "[web] pages run without the sandbox: " << sandbox.off_reason << "\n";
  return {std::move(facilities), 0};
}

}  // namespace qm::app
