#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands/invocation.h"
#include "util/result.h"

namespace qm::docs {

// A service office document's file, as the offline copy names it.
struct DocCloudFile {
  std::string id;
  std::string name;
};

// What other subsystems' document commands need of the documents. Any thread; each call takes
// the documents' lock for one short step.
class DocCallers {
 public:
  virtual ~DocCallers() = default;
  // The calling document web view's label when the call comes from its own page with its own
  // handle; else "forbidden".
  virtual util::Result<std::string> check_doc_caller(const core::Caller& caller,
                                                     std::string_view handle) = 0;
  // The file id and name of the open document `label` when it is a service office file; none
  // for any other kind, or when it is gone.
  virtual std::optional<DocCloudFile> open_doc_cloud_file(const std::string& label) = 0;
  // The bytes a byte-carrying call sent (raw, a JSON array of bytes, or {"data": Base64});
  // errors "bad base64" and "expected bytes".
  virtual util::Result<std::vector<std::uint8_t>> doc_body_bytes(const core::Invocation& call) = 0;
};

}  // namespace qm::docs
