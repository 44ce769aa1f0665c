#pragma once

#include "shell/invocation.h"

namespace qm::offline {

// The offline state's two document commands: tasks on the worker pool that get the whole call
// (`doc_session` reads handle, `doc_cache` a raw body with x-doc-handle and x-doc-version), run
// the document caller check and answer through the call's resolver.
class OfflineCommands {
 public:
  virtual ~OfflineCommands() = default;
  virtual void doc_session(shell::Invocation call) = 0;
  virtual void doc_cache(shell::Invocation call) = 0;
};

// Stands in until the offline state is built.
class UnavailableOfflineCommands : public OfflineCommands {
 public:
  void doc_session(shell::Invocation call) override { call.resolver.reject(shell::kUnavailable); }
  void doc_cache(shell::Invocation call) override { call.resolver.reject(shell::kUnavailable); }
};

}  // namespace qm::offline
