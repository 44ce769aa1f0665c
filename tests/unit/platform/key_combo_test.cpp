/*
 * Pins down how shortcut text is parsed, written back and refused. Most tests walk a table, parse
 * each row and compare either the parsed fields, the canonical text or the exact error. Rows
 * without repeated modifiers are tried under both rules, because the rule may only matter when a
 * modifier occurs twice.
 */
#include "platform/key_combo.h"

#include <gtest/gtest.h>

namespace qm::platform {
namespace {

constexpr RepeatedModifiers kBothRules[] = {RepeatedModifiers::merged, RepeatedModifiers::refused};

// Rebuilds the parser's full message: the whole input in quotes, then the reason. Tables therefore
// list only the reason, and a change to the wording around it needs an edit only here.
std::string fault_of(const char* text, const char* why) {
  return std::string("invalid shortcut \"") + text + "\": " + why;
}

// Every combination the program parses, with the rule its caller uses and the answer it has
// always had. Window menus and the tray carry no accelerators yet; the menu rows are the ones
// the menu tests give the backends.
TEST(ParseKeyCombo, EveryCombinationTheProgramUses) {
  constexpr auto kMenu = RepeatedModifiers::merged;
  constexpr auto kGlobal = RepeatedModifiers::refused;
  // Fields left out of want are false, so a row also fails if the parser sets a modifier that the
  // text does not have.
  struct Case {
    const char* text;
    RepeatedModifiers rules;
    KeyCombo want;
  } cases[] = {
      // shell/shortcuts.h: the quick compose and quick expense shortcuts.
      {"CommandOrControl+Alt+N", kGlobal, {.ctrl = true, .alt = true, .key = "N"}},
      {"CommandOrControl+Shift+E", kGlobal, {.ctrl = true, .shift = true, .key = "E"}},
      // Menu bars of the fake and GTK window tests.
      {"CmdOrCtrl+R", kMenu, {.ctrl = true, .key = "R"}},
      {"CmdOrCtrl+T", kMenu, {.ctrl = true, .key = "T"}},
      {"CmdOrCtrl+Shift+B", kMenu, {.ctrl = true, .shift = true, .key = "B"}},
      {"Ctrl+Tab", kMenu, {.ctrl = true, .key = "Tab"}},
      {"Ctrl+Shift+Tab", kMenu, {.ctrl = true, .shift = true, .key = "Tab"}},
      {"CmdOrCtrl+Plus", kMenu, {.ctrl = true, .key = "Plus"}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_key_combo(c.text, c.rules);
    // Has to stop the test, since the next line dereferences the result.
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(*parsed, c.want) << c.text;
  }
}

// Checks that aliases, letter case and modifier order all vanish in the canonical text.
// "Meta+Option+F24" becomes "Alt+Super+F24": both names are replaced and the order is fixed. A
// plus sign is both separator and key, so in "Ctrl++" the first one separates and the last one is
// the key, written as Plus.
TEST(ParseKeyCombo, ReadsModifiersAndKeys) {
  struct Case {
    const char* text;
    const char* canonical;
  } cases[] = {
      {"CmdOrCtrl+N", "Ctrl+N"},
      {"CommandOrControl+Shift+E", "Ctrl+Shift+E"},
      {"CommandOrControl+Shift+e", "Ctrl+Shift+E"},
      {"CommandOrControl+Alt+N", "Ctrl+Alt+N"},
      {"cmdorctrl+shift+e", "Ctrl+Shift+E"},
      {"Shift+Control+e", "Ctrl+Shift+E"},
      {"Alt+CmdOrCtrl+I", "Ctrl+Alt+I"},
      {"alt+left", "Alt+Left"},
      {"Super+F5", "Super+F5"},
      {"Meta+Option+F24", "Alt+Super+F24"},
      {"F11", "F11"},
      {"Ctrl++", "Ctrl+Plus"},
      {"CmdOrCtrl+Plus", "Ctrl+Plus"},
      {"CmdOrCtrl+-", "Ctrl+Minus"},
      {"Ctrl+-", "Ctrl+Minus"},
      {"CmdOrCtrl+=", "Ctrl+Equal"},
      {"Ctrl+=", "Ctrl+Equal"},
      {"Ctrl+Equal", "Ctrl+Equal"},
      {"CmdOrCtrl+.", "Ctrl+Period"},
      {"Ctrl+,", "Ctrl+Comma"},
      {"Ctrl+/", "Ctrl+Slash"},
      {"Ctrl+;", "Ctrl+Semicolon"},
      {"Ctrl+[", "Ctrl+BracketLeft"},
      {"Ctrl+`", "Ctrl+Backquote"},
      {"CmdOrCtrl+0", "Ctrl+0"},
      {"7", "7"},
      {"Ctrl+Shift+Tab", "Ctrl+Shift+Tab"},
      {"Alt+Return", "Alt+Enter"},
      {"Ctrl+esc", "Ctrl+Escape"},
      {"Super+Esc", "Super+Escape"},
      {"Ctrl+PageDown", "Ctrl+PageDown"},
      {"Ctrl+Del", "Ctrl+Delete"},
      {"Shift+Ins", "Shift+Insert"},
      {"Alt+ArrowUp", "Alt+Up"},
  };
  for (RepeatedModifiers rules : kBothRules) {
    for (const auto& c : cases) {
      auto parsed = parse_key_combo(c.text, rules);
      ASSERT_TRUE(parsed) << parsed.error();
      // Comparing text rather than fields tests the parser and the writer together.
      EXPECT_EQ(key_combo_text(*parsed), c.canonical) << c.text;
    }
  }
}

// Covers the edges of what is accepted. Function keys end at F24, so F25 fails, as do F0 and the
// zero-padded F01. "Ctrl+" ends in an empty part, unlike "Ctrl++", and "Ctrl++Shift" has one in
// the middle. A key outside ASCII is repeated in the message byte for byte.
TEST(ParseKeyCombo, NamesTheFault) {
  struct Case {
    const char* text;
    const char* fault;
  } cases[] = {
      {"", "empty"},
      {"Ctrl", "no key after the modifiers"},
      {"Ctrl+Shift", "no key after the modifiers"},
      {"Ctrl+", "empty part"},
      {"Ctrl++Shift", "empty part"},
      {"Hyper+N", "unknown modifier \"Hyper\""},
      {"Ctrl+Hyper+E", "unknown modifier \"Hyper\""},
      {"Ctrl+N+M", "more than one key"},
      {"Ctrl+E+F", "more than one key"},
      {"Ctrl+NN", "unknown key \"NN\""},
      {"F25", "unknown key \"F25\""},
      {"Ctrl+F25", "unknown key \"F25\""},
      {"Ctrl+F0", "unknown key \"F0\""},
      {"F01", "unknown key \"F01\""},
      {"Ctrl+\xc3\xa9", "unknown key \"\xc3\xa9\""},
  };
  for (RepeatedModifiers rules : kBothRules) {
    for (const auto& c : cases) {
      auto parsed = parse_key_combo(c.text, rules);
      ASSERT_FALSE(parsed) << c.text;
      // Compares the whole message, so the quoted part must keep the spelling and case of the
      // input.
      EXPECT_EQ(parsed.error(), fault_of(c.text, c.fault));
    }
  }
}

// Repetition is judged by meaning, not spelling: in "Ctrl+CmdOrCtrl+F" both names stand for Ctrl.
// Merging gives "Ctrl+F", while refusing names the second one as it was typed, "CmdOrCtrl".
TEST(ParseKeyCombo, RepeatedModifiersAreMergedOrRefused) {
  struct Case {
    const char* text;
    const char* merged;
    const char* refused;
  } cases[] = {
      {"Ctrl+CmdOrCtrl+F", "Ctrl+F", "modifier \"CmdOrCtrl\" given twice"},
      {"Ctrl+Ctrl+E", "Ctrl+E", "modifier \"Ctrl\" given twice"},
      {"CmdOrCtrl+Control+E", "Ctrl+E", "modifier \"Control\" given twice"},
  };
  for (const auto& c : cases) {
    auto merged = parse_key_combo(c.text, RepeatedModifiers::merged);
    ASSERT_TRUE(merged) << merged.error();
    EXPECT_EQ(key_combo_text(*merged), c.merged);
    auto refused = parse_key_combo(c.text, RepeatedModifiers::refused);
    ASSERT_FALSE(refused) << c.text;
    EXPECT_EQ(refused.error(), fault_of(c.text, c.refused));
  }
}

TEST(ParseKeyCombo, SpellingsOfOneCombinationAreEqual) {
  // The refused rule is enough here because no text repeats a modifier; value() expects each one
  // to parse.
  auto parse = [](const char* text) {
    return parse_key_combo(text, RepeatedModifiers::refused).value();
  };
  // Equality works on the parsed fields, so two spellings of one shortcut can be matched without
  // comparing text.
  EXPECT_EQ(parse("CommandOrControl+Shift+E"), parse("shift+ctrl+E"));
  EXPECT_NE(parse("CommandOrControl+Shift+E"), parse("Ctrl+Alt+E"));
}

}  // namespace
}  // namespace qm::platform
