#pragma once

#include "engine/state/engine_types.h"

namespace qm::engine {

// What a pack download reports to and reads from the engine state. Any thread.
class PackInstallHost {
 public:
  virtual ~PackInstallHost() = default;
  // `set_pack_status`.
  virtual void report(const PackStatus& status) = 0;
  // The cancel flag, read under the engine's lock.
  virtual bool cancelled() = 0;
  // After the pack is in place: mode local, old packs removed.
  virtual void installed() = 0;
};

}  // namespace qm::engine
