#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qm::platform {

// The desktop's clipboard (the one pasted with Ctrl+V). Call on the UI thread.
class Clipboard {
 public:
  virtual ~Clipboard() = default;

  virtual void set_text(const std::string& text) = 0;
  // Answers later on the UI thread; std::nullopt when the clipboard holds no text.
  virtual void read_text(std::function<void(std::optional<std::string> text)> on_text) = 0;
};

}  // namespace qm::platform
