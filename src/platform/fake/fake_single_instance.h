#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/single_instance.h"

namespace qm::platform::fake {

// Answers claim() with `role` and lets a test deliver later starts.
class FakeSingleInstance final : public SingleInstance {
 public:
  InstanceRole role = InstanceRole::primary;
  std::vector<LaunchRequest> claims;  // the `self` of each claim
  bool released = false;
  int reclaims = 0;
  // What name_held() answers after a release (any thread); by default nobody took the name.
  std::function<std::optional<bool>()> holder = [] { return std::optional<bool>(false); };

  InstanceRole claim(const LaunchRequest& self,
                     std::function<void(LaunchRequest)> on_launch) override {
    claims.push_back(self);
    released = false;
    if (role == InstanceRole::primary) on_launch_ = last_on_launch_ = std::move(on_launch);
    return role;
  }
  void release() override {
    released = true;
    on_launch_ = nullptr;
  }
  bool reclaim() override {
    ++reclaims;
    if (!released) return true;
    if (holder().value_or(false)) return false;
    released = false;
    on_launch_ = last_on_launch_;
    return true;
  }
  std::optional<bool> name_held() override {
    if (!released) return true;
    return holder();
  }

  // A later start of the program; false when no primary claim holds.
  bool launch(LaunchRequest request) {
    if (!on_launch_) return false;
    on_launch_(std::move(request));
    return true;
  }

 private:
  std::function<void(LaunchRequest)> on_launch_;
  std::function<void(LaunchRequest)> last_on_launch_;
};

}  // namespace qm::platform::fake
