#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace qm::platform {

// A started child program. Dropping the last handle of one that has not been waited for hands
// it to a reaper that waits for it, so no child is left a zombie; it is never killed.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  virtual int id() const = 0;
  // Whether it has ended, without waiting.
  virtual bool exited() = 0;
  // Waits until it has ended.
  virtual void wait() = 0;
};

// The write end of a child's standard input; closed when dropped.
class ChildInput {
 public:
  virtual ~ChildInput() = default;
  virtual bool write(std::string_view text) = 0;
};

// The read end of a child's standard output; closed when dropped.
class ChildOutput {
 public:
  virtual ~ChildOutput() = default;
  // Blocks until bytes arrive; 0 at the end of the output or on a read error.
  virtual std::size_t read(std::span<char> into) = 0;
};

struct ChildPipes {
  std::shared_ptr<ChildProcess> process;
  std::unique_ptr<ChildInput> input;
  std::unique_ptr<ChildOutput> output;
};

// Starts programs with piped standard input and output, standard error discarded and no other
// descriptor inherited. Any thread.
class ChildLauncher {
 public:
  virtual ~ChildLauncher() = default;
  // `args` follow the program's own name. On failure the system's error text.
  virtual util::Result<ChildPipes> spawn(const std::filesystem::path& program,
                                         const std::vector<std::string>& args) = 0;
};

}  // namespace qm::platform
