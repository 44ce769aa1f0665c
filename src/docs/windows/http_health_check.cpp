#include "docs/windows/http_health_check.h"

#include "util/http_client.h"

namespace qm::docs {

bool HttpHealthCheck::reachable() {
  auto client = util::http_client();
  if (!client) return false;
  util::HttpRequest request;
  request.url = origin_ + "/v1/office/health";
  request.timeout = std::chrono::seconds(10);
  return client->send(request).ok();
}

}  // namespace qm::docs
