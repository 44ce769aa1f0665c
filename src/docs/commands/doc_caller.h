#pragma once

#include <string>
#include <string_view>

#include "core/commands/invocation.h"
#include "docs/state/docs_state.h"
#include "local/api/local_doc_host.h"
#include "util/result.h"

namespace qm::docs {

inline constexpr char kDocPagePath[] = "/desktop/doc";

// The one document the handle names: a "doc-" web view on "/desktop/doc" of the service origin
// (or of the local host, for a document the local engine edits) holding this window's handle.
// Answers the caller's label, or "forbidden".
util::Result<std::string> check_doc_caller(Docs& docs, local::LocalDocHost& host,
                                           const core::Caller& caller, std::string_view handle);

}  // namespace qm::docs
