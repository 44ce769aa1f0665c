#pragma once

#include "docs/api/doc_callers.h"
#include "docs/state/docs_state.h"
#include "local/api/local_doc_host.h"

namespace qm::docs {

// The documents' caller check, records and body reader, for other subsystems' commands.
class DocCallerFace final : public DocCallers {
 public:
  DocCallerFace(Docs& docs, local::LocalDocHost& host) : docs_(docs), host_(host) {}
  util::Result<std::string> check_doc_caller(const core::Caller& caller,
                                             std::string_view handle) override;
  std::optional<DocCloudFile> open_doc_cloud_file(const std::string& label) override;
  util::Result<std::vector<std::uint8_t>> doc_body_bytes(const core::Invocation& call) override;

 private:
  Docs& docs_;
  local::LocalDocHost& host_;
};

}  // namespace qm::docs
