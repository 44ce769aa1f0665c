#pragma once

#include <atomic>
#include <string>

#include "docs/windows/server_route.h"

namespace qm::docs {

// GET of "/v1/office/health" on the service, 10 s at most; any HTTP answer is reachable. A
// stop ends a check that waits for a silent service within about a second.
class HttpHealthCheck final : public HealthCheck {
 public:
  explicit HttpHealthCheck(std::string service_origin) : origin_(std::move(service_origin)) {}
  bool reachable() override;
  void stop() override { stopped_ = true; }

 private:
  std::string origin_;
  std::atomic<bool> stopped_ = false;
};

}  // namespace qm::docs
