#pragma once

#include <functional>
#include <vector>

#include "platform/single_instance.h"

namespace qm::platform::fake {

// Answers claim() with `role` and lets a test deliver later starts.
class FakeSingleInstance final : public SingleInstance {
 public:
  InstanceRole role = InstanceRole::primary;
  std::vector<LaunchRequest> claims;  // the `self` of each claim
  bool released = false;

  InstanceRole claim(const LaunchRequest& self,
                     std::function<void(LaunchRequest)> on_launch) override {
    claims.push_back(self);
    released = false;
    if (role == InstanceRole::primary) on_launch_ = std::move(on_launch);
    return role;
  }
  void release() override {
    released = true;
    on_launch_ = nullptr;
  }

  // A later start of the program; false when no primary claim holds.
  bool launch(LaunchRequest request) {
    if (!on_launch_) return false;
    on_launch_(std::move(request));
    return true;
  }

 private:
  std::function<void(LaunchRequest)> on_launch_;
};

}  // namespace qm::platform::fake
