#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop_identity.h"
#include "platform/gtk/facilities.h"
#include "platform/single_instance.h"

namespace qm::app {

// The desktop of the one running copy, or the code this start ends with.
struct DesktopStart {
  std::unique_ptr<platform::gtk::Facilities> facilities;
  int exit_code = 0;  // when there are no facilities
};

// Claims the single instance first (a later start hands its launch over to `on_launch` and
// ends here with 0), then opens the display, installs the desktop entry and says when pages
// run without the sandbox. Messages go to standard error.
DesktopStart start_desktop(const platform::DesktopIdentity& identity,
                           const std::optional<std::filesystem::path>& working_folder,
                           const std::vector<std::string>& args, const std::string& program,
                           std::function<void(platform::LaunchRequest)>& on_launch);

}  // namespace qm::app
