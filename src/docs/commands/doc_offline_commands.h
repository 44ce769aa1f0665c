#pragma once

#include "docs/api/doc_callers.h"
#include "offline/api/offline_doc_answers.h"
#include "offline/api/offline_docs_state.h"
#include "offline/offline_commands.h"

namespace qm::offline {

// Over 50 MiB a document is no offline copy.
inline constexpr std::size_t kMaxCachedBytes = 52'428'800;

// The bodies of `doc_cache` and `doc_session`, on the blocking pool (their rows put them there).
class DocOfflineCommands final : public OfflineCommands {
 public:
  DocOfflineCommands(docs::DocCallers& docs, OfflineDocAnswers& answers, OfflineDocsState& state)
      : docs_(docs), answers_(answers), state_(state) {}
  void doc_session(core::Invocation call) override;
  void doc_cache(core::Invocation call) override;

 private:
  docs::DocCallers& docs_;
  OfflineDocAnswers& answers_;
  OfflineDocsState& state_;
};

}  // namespace qm::offline
