#pragma once

#include <optional>
#include <string>

#include "platform/autostart.h"

namespace qm::platform::fake {

class FakeAutostart final : public Autostart {
 public:
  bool enabled = false;
  std::optional<std::string> fail_with;  // enable and disable fail with this text
  int changes = 0;                       // enable and disable calls

  bool is_enabled() override { return enabled; }
  util::Status enable() override { return change(true); }
  util::Status disable() override { return change(false); }

 private:
  util::Status change(bool on) {
    ++changes;
    if (fail_with) return util::fail(*fail_with);
    enabled = on;
    return {};
  }
};

}  // namespace qm::platform::fake
