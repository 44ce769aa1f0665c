#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/update_installer.h"

namespace qm::platform::fake {

// Records the packages handed to it and answers the errors a test sets.
class FakeUpdateInstaller final : public UpdateInstaller {
 public:
  util::Status install(std::span<const std::uint8_t> package) override {
    std::lock_guard lock(mutex_);
    installed_.emplace_back(package.begin(), package.end());
    return answer(install_error_);
  }
  util::Status start_installed() override {
    std::lock_guard lock(mutex_);
    ++starts_;
    return answer(start_error_);
  }

  // An empty text lets the call succeed again.
  void fail_install(std::string error) {
    std::lock_guard lock(mutex_);
    install_error_ = std::move(error);
  }
  void fail_start(std::string error) {
    std::lock_guard lock(mutex_);
    start_error_ = std::move(error);
  }
  std::vector<std::vector<std::uint8_t>> installed() const {
    std::lock_guard lock(mutex_);
    return installed_;
  }
  int starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
  }

 private:
  static util::Status answer(const std::string& error) {
    return error.empty() ? util::Status() : util::fail(error);
  }

  mutable std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> installed_;
  std::string install_error_;
  std::string start_error_;
  int starts_ = 0;
};

}  // namespace qm::platform::fake
