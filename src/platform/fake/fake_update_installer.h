/*
 * Stands in for the update steps by counting calls, keeping the packages and answering with error
 * texts a test can change at any time. One mutex guards all of it, so the program and the test may
 * work from different threads. Steps aren't tied to an order: a start or roll back is accepted
 * without an install before it.
 */
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/update_installer.h"

namespace qm::platform::fake {

// Records the packages handed to it and what became of them, and answers as a test sets.
class FakeUpdateInstaller final : public UpdateInstaller {
 public:
  void remove_leftovers() override {
    std::lock_guard lock(mutex_);
    ++leftover_removals_;
  }
  util::Status install(std::span<const std::uint8_t> package) override {
    std::lock_guard lock(mutex_);
    // Copies the bytes, since a span doesn't own them, and does so even when the install is set to
    // fail.
    installed_.emplace_back(package.begin(), package.end());
    return answer(install_error_);
  }
  util::Status start_installed() override {
    std::lock_guard lock(mutex_);
    ++starts_;
    return answer(start_error_);
  }
  bool installed_running() override {
    std::lock_guard lock(mutex_);
    // Reads the present start error, so setting one after a good start also makes this false.
    return starts_ > 0 && start_error_.empty() && running_;
  }
  void commit() override {
    std::lock_guard lock(mutex_);
    ++commits_;
  }
  util::Status roll_back() override {
    std::lock_guard lock(mutex_);
    ++roll_backs_;
    // Cleared even when the roll back answers with an error. A later start doesn't set it again:
    // after start, roll back, start, installed_running() stays false until set_running(true).
    running_ = false;
    return answer(roll_back_error_);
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
  void fail_roll_back(std::string error) {
    std::lock_guard lock(mutex_);
    roll_back_error_ = std::move(error);
  }
  // Whether a started copy goes on running (until a roll back ends it).
  void set_running(bool running) {
    std::lock_guard lock(mutex_);
    running_ = running;
  }
  std::vector<std::vector<std::uint8_t>> installed() const {
    std::lock_guard lock(mutex_);
    return installed_;
  }
  int starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
  }
  int commits() const {
    std::lock_guard lock(mutex_);
    return commits_;
  }
  int roll_backs() const {
    std::lock_guard lock(mutex_);
    return roll_backs_;
  }
  int leftover_removals() const {
    std::lock_guard lock(mutex_);
    return leftover_removals_;
  }

 private:
  static util::Status answer(const std::string& error) {
    // An empty text stands for no error, which is why the error fields need no optional.
    return error.empty() ? util::Status() : util::fail(error);
  }

  mutable std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> installed_;
  std::string install_error_;
  std::string start_error_;
  std::string roll_back_error_;
  bool running_ = true;
  int starts_ = 0;
  int commits_ = 0;
  int roll_backs_ = 0;
  int leftover_removals_ = 0;
};

}  // namespace qm::platform::fake
