#pragma once

#include <string_view>

#include "docs/state/docs_state.h"
#include "local/api/local_document_handles.h"

namespace qm::docs {

// The local host's caller check over the documents' record, which is built before the host and
// the documents both. Any thread.
class LocalRouteHandles final : public local::LocalDocumentHandles {
 public:
  explicit LocalRouteHandles(Docs& docs) : docs_(docs) {}
  bool local_route_handle(std::string_view handle) override;

 private:
  Docs& docs_;
};

}  // namespace qm::docs
