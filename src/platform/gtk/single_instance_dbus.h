#pragma once

#include <memory>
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

  // Why the last claim answered unguarded or failed.
  const std::string& last_error() const { return last_error_; }

  struct Impl;

 private:
  std::string name_;
  std::string bus_address_;
  std::string last_error_;
  std::shared_ptr<Impl> impl_;
};

}  // namespace qm::platform::gtk
