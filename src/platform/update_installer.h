#pragma once

#include <cstdint>
#include <span>

#include "util/result.h"

namespace qm::platform {

// Puts a verified update package in place of the installed program and starts the new copy.
// Both calls block (file work and a process start): run install() off the UI thread.
class UpdateInstaller {
 public:
  virtual ~UpdateInstaller() = default;

  // Unpacks the package and puts it in place of the installed program in one step. On failure
  // the error text, and the installed program is as it was.
  virtual util::Status install(std::span<const std::uint8_t> package) = 0;

  // Starts the installed program with the arguments this process was started with; succeeds
  // once it runs.
  virtual util::Status start_installed() = 0;
};

}  // namespace qm::platform
