#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/single_instance.h"

namespace qm::platform::gtk {

// The instance name on the session bus. The first copy owns the name and exports a method that
// takes a later start's working folder and arguments (as byte strings: arguments need not be
// UTF-8); a later start calls it and learns it should exit. Only callers of the same user are
// served (the session bus lets only that user in; the caller's uid is checked as well).
//
// Each object opens a connection of its own, so that release() gives the name up at once
// without touching the shared session connection.
class DbusSingleInstance final : public SingleInstance {
 public:
  // `name` is the program's identifier; an empty bus_address means the session bus.
  explicit DbusSingleInstance(std::string name, std::string bus_address = {});
  ~DbusSingleInstance() override;
  DbusSingleInstance(const DbusSingleInstance&) = delete;
  DbusSingleInstance& operator=(const DbusSingleInstance&) = delete;

  InstanceRole claim(const LaunchRequest& self,
                     std::function<void(LaunchRequest)> on_launch) override;
  void release() override;
  bool reclaim() override;
  std::optional<bool> name_held() override;

  // Why the last claim answered unguarded or failed.
  const std::string& last_error() const { return last_error_; }

  struct Impl;

 private:
  // A connection of its own to the bus, with nothing exported yet; none, with `error` set, when
  // there is no bus to reach.
  std::shared_ptr<Impl> connect(std::function<void(LaunchRequest)> on_launch,
                                std::string& error) const;

  std::string name_;
  std::string bus_address_;
  std::string last_error_;
  std::shared_ptr<Impl> impl_;
  std::function<void(LaunchRequest)> on_launch_;  // of the last claim, for reclaim()
  std::mutex watch_mutex_;
  std::shared_ptr<Impl> watch_;  // the connection name_held() asks on
};

}  // namespace qm::platform::gtk
