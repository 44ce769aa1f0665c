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
  Outcome enable() override { return change(true); }
  Outcome disable() override { return change(false); }

 private:
  Outcome change(bool on) {
    ++changes;
    if (fail_with) return Outcome::failure(*fail_with);
    enabled = on;
    return Outcome::success();
  }
};

}  // namespace qm::platform::fake
