#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/window.h"

namespace qm::platform {

// The window-event handlers of a window manager, in the order added. UI thread only.
class WindowEventHandlers {
 public:
  std::uint64_t add(WindowEventHandler handler) {
    handlers_.emplace_back(next_, std::move(handler));
    return next_++;
  }
  void remove(std::uint64_t id) {
    std::erase_if(handlers_, [id](const auto& h) { return h.first == id; });
  }
  void emit(const std::string& label, WindowEvent& event) const {
    auto handlers = handlers_;  // a handler may add or remove another
    for (auto& [id, h] : handlers) h(label, event);
  }

 private:
  std::vector<std::pair<std::uint64_t, WindowEventHandler>> handlers_;
  std::uint64_t next_ = 1;
};

}  // namespace qm::platform
