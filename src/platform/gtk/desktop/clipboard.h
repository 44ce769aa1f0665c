#pragma once

#include "platform/clipboard.h"

namespace qm::platform::gtk {

// The CLIPBOARD selection of the default display.
class GtkClipboardFacility final : public Clipboard {
 public:
  void set_text(const std::string& text) override;
  void read_text(std::function<void(std::optional<std::string>)> on_text) override;
};

}  // namespace qm::platform::gtk
