/*
 * Parses shortcut texts into a value or a fault message, and prints the value back in one
 * canonical spelling. The result is a variant, so each test first asks which of the two it holds.
 * Aliases, letter case and modifier order vanish in parsing, which lets shortcuts be compared as
 * values.
 */
#include "platform/shortcut.h"

#include <gtest/gtest.h>

namespace qm::platform {
namespace {

TEST(ParseShortcut, ReadsModifiersAndKeys) {
  struct Case {
    const char* text;
    const char* canonical;
  };
  // The plus sign both separates parts and is a key: "Ctrl++" is Ctrl with Plus. Modifiers print
  // in a fixed order, so "Meta+Option+F24" becomes "Alt+Super+F24".
  const Case cases[] = {
      {"CommandOrControl+Shift+E", "Ctrl+Shift+E"},
      {"CommandOrControl+Alt+N", "Ctrl+Alt+N"},
      {"cmdorctrl+shift+e", "Ctrl+Shift+E"},
      {"Shift+Control+e", "Ctrl+Shift+E"},
      {"Super+F5", "Super+F5"},
      {"Meta+Option+F24", "Alt+Super+F24"},
      {"Ctrl++", "Ctrl+Plus"},
      {"Ctrl+-", "Ctrl+Minus"},
      {"Alt+Return", "Alt+Enter"},
      {"Ctrl+esc", "Ctrl+Escape"},
      {"Ctrl+PageDown", "Ctrl+PageDown"},
      {"Ctrl+=", "Ctrl+="},
      {"7", "7"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_shortcut(c.text);
    ASSERT_TRUE(std::holds_alternative<Shortcut>(parsed))
        << c.text << ": " << std::get<std::string>(parsed);
    EXPECT_EQ(shortcut_text(std::get<Shortcut>(parsed)), c.canonical) << c.text;
  }
}

TEST(ParseShortcut, NamesTheFault) {
  struct Case {
    const char* text;
    const char* fault;
  };
  // One trailing plus leaves an empty part, unlike the two above. Aliases of one modifier count as
  // a repeat, and the message quotes the second spelling as written. F0 and F25 lie just outside
  // the function keys.
  const Case cases[] = {
      {"", "empty"},
      {"Ctrl+Shift", "no key after the modifiers"},
      {"Ctrl+", "empty part"},
      {"Ctrl++Shift", "empty part"},
      {"Ctrl+Hyper+E", "unknown modifier \"Hyper\""},
      {"Ctrl+E+F", "more than one key"},
      {"Ctrl+Ctrl+E", "modifier \"Ctrl\" given twice"},
      {"CmdOrCtrl+Control+E", "modifier \"Control\" given twice"},
      {"Ctrl+F25", "unknown key \"F25\""},
      {"Ctrl+F0", "unknown key \"F0\""},
      {"Ctrl+\xc3\xa9", "unknown key \"\xc3\xa9\""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_shortcut(c.text);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.text;
    EXPECT_EQ(std::get<std::string>(parsed),
              std::string("invalid shortcut \"") + c.text + "\": " + c.fault);
  }
}

TEST(ParseShortcut, SpellingsOfOneCombinationAreEqual) {
  auto a = std::get<Shortcut>(parse_shortcut("CommandOrControl+Shift+E"));
  auto b = std::get<Shortcut>(parse_shortcut("shift+ctrl+E"));
  auto c = std::get<Shortcut>(parse_shortcut("Ctrl+Alt+E"));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

}  // namespace
}  // namespace qm::platform
