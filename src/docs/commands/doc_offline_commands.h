#pragma once

#include "docs/api/doc_callers.h"
#include "offline/api/offline_doc_answers.h"
#include "offline/api/offline_docs_state.h"

namespace qm::docs {

// Over 50 MiB a document is no offline copy.
inline constexpr std::size_t kMaxCachedBytes = 52'428'800;

// The bodies of `doc_cache` and `doc_session`, on the blocking pool (their rows put them there):
// `doc_session` reads handle, `doc_cache` a raw body with x-doc-handle and x-doc-version; both
// run the document caller check and answer through the call's resolver.
class DocOfflineCommands final {
 public:
  DocOfflineCommands(DocCallers& docs, offline::OfflineDocAnswers& answers,
                     offline::OfflineDocsState& state)
      : docs_(docs), answers_(answers), state_(state) {}
  void doc_session(core::Invocation call);
  void doc_cache(core::Invocation call);

 private:
  DocCallers& docs_;
  offline::OfflineDocAnswers& answers_;
  offline::OfflineDocsState& state_;
};

}  // namespace qm::docs
