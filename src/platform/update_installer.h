#pragma once

#include <cstdint>
#include <span>

#include "util/result.h"

namespace qm::platform {

// Puts a verified update package in place of the installed program, starts the new copy, and
// puts the previous copy back when the new one does not come up. Every call blocks (file work,
// process starts and ends): run them off the UI thread, one at a time.
class UpdateInstaller {
 public:
  virtual ~UpdateInstaller() = default;

  // Removes what an interrupted install left beside the installed program (a package half
  // unpacked, a previous copy swapped out), and only folders marked as the program's own.
  virtual void remove_leftovers() = 0;

  // Removes leftovers, unpacks the package and puts it in place of the installed program in one
  // step. The previous copy is kept aside until commit() or roll_back(). On failure the error
  // text, and the installed program is as it was.
  virtual util::Status install(std::span<const std::uint8_t> package) = 0;

  // Starts the installed program with the arguments this process was started with; succeeds
  // once its process runs.
  virtual util::Status start_installed() = 0;
  // Whether the process that start_installed() started still runs.
  virtual bool installed_running() = 0;

  // The new copy came up: the previous copy is removed.
  virtual void commit() = 0;
  // The new copy did not come up: it is ended if it still runs, and the previous copy is put
  // back in its place.
  virtual util::Status roll_back() = 0;
};

}  // namespace qm::platform
