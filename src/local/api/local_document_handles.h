#pragma once

#include <string_view>

namespace qm::local {

// The open documents, as the files API's caller check sees them. Any thread.
class LocalDocumentHandles {
 public:
  virtual ~LocalDocumentHandles() = default;
  // Some open document on the local route has this handle (compared in constant time).
  virtual bool local_route_handle(std::string_view handle) = 0;
};

}  // namespace qm::local
