#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qm::platform {

// One start of the program: its working folder and its arguments, the program path first.
struct LaunchRequest {
  std::string working_folder;
  std::vector<std::string> args;
};

enum class InstanceRole {
  primary,    // this process runs; later starts arrive through on_launch
  forwarded,  // a running copy took this start over: exit with code 0
  unguarded,  // no session bus: run without a guard
  failed,     // a copy runs but did not take the start over
};

// One running copy per user session.
class SingleInstance {
 public:
  virtual ~SingleInstance() = default;

  // Call once, on the UI thread, before the event loop runs. In the primary, on_launch runs on
  // the UI thread for each later start.
  virtual InstanceRole claim(const LaunchRequest& self,
                             std::function<void(LaunchRequest)> on_launch) = 0;
  // Gives the instance name up (before a restart); later starts no longer reach this process.
  virtual void release() = 0;
  // After release(): takes the name back, with the launch handler of the last claim, unless
  // another process holds it now (nothing is forwarded to that one). Answers whether this
  // process holds the name. UI thread.
  virtual bool reclaim() = 0;
  // After release(): whether a process holds the name now; none when that cannot be told (no
  // session bus). Any thread; blocks for one round trip to the bus.
  virtual std::optional<bool> name_held() = 0;
};

}  // namespace qm::platform
