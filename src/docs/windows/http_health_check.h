#pragma once

#include <string>

#include "docs/windows/server_route.h"

namespace qm::docs {

// GET of "/v1/office/health" on the service, 10 s at most; any HTTP answer is reachable.
class HttpHealthCheck final : public HealthCheck {
 public:
  explicit HttpHealthCheck(std::string service_origin) : origin_(std::move(service_origin)) {}
  bool reachable() override;

 private:
  std::string origin_;
};

}  // namespace qm::docs
