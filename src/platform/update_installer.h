#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qm::platform {

// Puts a verified update package in place of the installed program and starts the new copy.
// Both calls block (file work and a process start): run install() off the UI thread.
class UpdateInstaller {
 public:
  virtual ~UpdateInstaller() = default;

  // Unpacks the package and puts it in place of the installed program in one step. Answers an
  // empty text on success; on failure the error text, and the installed program is as it was.
  virtual std::string install(std::span<const std::uint8_t> package) = 0;

  // Starts the installed program with the arguments this process was started with. Answers an
  // empty text once it runs, otherwise the error text.
  virtual std::string start_installed() = 0;
};

}  // namespace qm::platform
