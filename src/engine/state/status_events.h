#pragma once

namespace qm::engine {

// Where a change of the engine status goes: posts `emit_engine_status` to the UI thread. Any
// thread; it must not block.
class StatusEvents {
 public:
  virtual ~StatusEvents() = default;
  virtual void post_status() = 0;
};

}  // namespace qm::engine
