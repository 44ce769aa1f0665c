#pragma once

#include "platform/child_process.h"

namespace qm::platform::native {

// posix_spawn with an argument array; the pipes are close-on-exec in this process.
class PosixChildLauncher final : public ChildLauncher {
 public:
  util::Result<ChildPipes> spawn(const std::filesystem::path& program,
                                 const std::vector<std::string>& args) override;
};

}  // namespace qm::platform::native
