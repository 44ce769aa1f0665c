#pragma once

#include "platform/platform.h"

namespace qm::config {
struct AppContext;
}
namespace qm::util {
class WorkerPool;
}

namespace qm::core {

// What every subsystem is handed: the facilities, the context and the worker pools. Everything
// it refers to lives until the process ends.
struct App {
  platform::Platform& platform;
  const config::AppContext& context;
  util::WorkerPool& pool;
};

}  // namespace qm::core
