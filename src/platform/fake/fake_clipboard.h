#pragma once

#include <optional>
#include <string>

#include "platform/clipboard.h"

namespace qm::platform::fake {

// Holds the text in memory; read_text answers inside the call.
class FakeClipboard final : public Clipboard {
 public:
  std::optional<std::string> text;
  int set_calls = 0;

  void set_text(const std::string& t) override {
    text = t;
    ++set_calls;
  }
  void read_text(std::function<void(std::optional<std::string>)> on_text) override {
    on_text(text);
  }
};

}  // namespace qm::platform::fake
