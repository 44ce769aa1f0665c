#pragma once

#include "core/commands/invocation.h"

namespace qm::offline {

// The offline state's two document commands: tasks on the worker pool that get the whole call
// (`doc_session` reads handle, `doc_cache` a raw body with x-doc-handle and x-doc-version), run
// the document caller check and answer through the call's resolver.
class OfflineCommands {
 public:
  virtual ~OfflineCommands() = default;
  virtual void doc_session(core::Invocation call) = 0;
  virtual void doc_cache(core::Invocation call) = 0;
};

// Stands in until the offline state is built.
class UnavailableOfflineCommands : public OfflineCommands {
 public:
  void doc_session(core::Invocation call) override { call.resolver.reject(core::kUnavailable); }
  void doc_cache(core::Invocation call) override { call.resolver.reject(core::kUnavailable); }
};

}  // namespace qm::offline
