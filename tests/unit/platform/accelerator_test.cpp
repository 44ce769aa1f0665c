/*
 * Checks how the text of a keyboard shortcut becomes an Accelerator, one row for each spelling.
 * Different spellings of the same keys must end in equal values, and text that names no usable key
 * must give nullopt.
 */
#include "platform/accelerator.h"

#include <gtest/gtest.h>

namespace qm::platform {
namespace {

struct Case {
  const char* text;
  std::optional<Accelerator> want;
};

TEST(ParseAccelerator, Table) {
  // The flags stand for Control, Shift, Alt and Super, in that order. Key names come out in one
  // form whatever the input's case. A plus sign both separates and names a key: in "Ctrl++" the
  // last one is the key, while "Ctrl+" ends with none and is refused.
  const Case cases[] = {
      {"CmdOrCtrl+N", Accelerator{true, false, false, false, "N"}},
      {"CommandOrControl+Shift+e", Accelerator{true, true, false, false, "E"}},
      {"CommandOrControl+Alt+N", Accelerator{true, false, true, false, "N"}},
      {"alt+left", Accelerator{false, false, true, false, "Left"}},
      {"F11", Accelerator{false, false, false, false, "F11"}},
      {"Ctrl++", Accelerator{true, false, false, false, "Plus"}},
      {"CmdOrCtrl+Plus", Accelerator{true, false, false, false, "Plus"}},
      {"CmdOrCtrl+=", Accelerator{true, false, false, false, "Equal"}},
      {"CmdOrCtrl+-", Accelerator{true, false, false, false, "Minus"}},
      {"CmdOrCtrl+0", Accelerator{true, false, false, false, "0"}},
      {"Ctrl+Shift+Tab", Accelerator{true, true, false, false, "Tab"}},
      {"Super+Esc", Accelerator{false, false, false, true, "Escape"}},
      {"", std::nullopt},
      {"Ctrl+", std::nullopt},
      {"Ctrl", std::nullopt},  // a modifier alone is no key
      {"Ctrl+CmdOrCtrl+F", Accelerator{true, false, false, false, "F"}},  // Control, named twice
      {"Alt+CmdOrCtrl+I", Accelerator{true, false, true, false, "I"}},
      {"CmdOrCtrl+.", Accelerator{true, false, false, false, "Period"}},
      {"Hyper+N", std::nullopt},  // unknown modifier
      {"Ctrl+NN", std::nullopt},  // unknown key
      {"F25", std::nullopt},
      {"Ctrl+N+M", std::nullopt},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, as the comparison alone would not show the input.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_accelerator(c.text), c.want);
  }
}

}  // namespace
}  // namespace qm::platform
