#pragma once

#include "platform/platform.h"

namespace qm::config {
struct AppContext;
}
namespace qm::util {
class WorkerPool;
}

namespace qm::shell {

struct Shared;

// What the shell's handlers are handed: the facilities, the context, the shell's state and the
// worker pool. Everything it refers to lives until the process ends.
struct App {
  platform::Platform& platform;
  const config::AppContext& context;
  Shared& shared;
  util::WorkerPool& pool;
};

}  // namespace qm::shell
