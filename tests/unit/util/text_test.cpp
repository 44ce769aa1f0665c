#include "util/text.h"

#include <gtest/gtest.h>

#include "util/utf8.h"

namespace qm::util {
namespace {

TEST(Utf8Valid, IllFormedSequencesBecomeReplacementChars) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xc3\xbc\xe2\x80\xa6\xf0\x9f\x98\x80", "\xc3\xbc\xe2\x80\xa6\xf0\x9f\x98\x80"},
      {"a\xff"
       "b",
       "a\uFFFD"
       "b"},
      {"\xc0\xaf", "\uFFFD\uFFFD"},                      // overlong "/"
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},            // surrogate
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xe2\x80", "\uFFFD"},                            // truncated: one maximal subpart
      {"\xe2\x80x", "\uFFFDx"},
      {"\xf0\x9f\x98", "\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_valid(c.in), c.out) << c.in;
}

// "\xe4\xb8\xad" is one three-byte character; a cut lands before it, never inside.
TEST(Utf8Prefix, CutsOnCharacterBoundariesByBytesAndCharacters) {
  struct Case {
    std::string_view in;
    std::size_t bytes, chars;
    std::string_view out;
  } cases[] = {
      {"abc", 10, 10, "abc"},
      {"abc", 2, 10, "ab"},
      {"abc", 10, 1, "a"},
      {"a\xe4\xb8\xad", 3, 10, "a"},
      {"a\xe4\xb8\xad", 4, 10, "a\xe4\xb8\xad"},
      {"\xe4\xb8\xad\xe4\xb8\xad", 5, 10, "\xe4\xb8\xad"},
      {"\xe4\xb8\xad\xe4\xb8\xad", 6, 1, "\xe4\xb8\xad"},
      {"\xf0\x9f\x98\x80", 3, 10, ""},
      {"x", 0, 10, ""},
      {"a\xff"
       "b",
       2, 10, "a\xff"},  // an ill-formed byte is one character of its own
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_prefix(c.in, c.bytes, c.chars), c.out) << c.in;
  EXPECT_EQ(utf8_prefix("abc", 2), "ab");
}

TEST(ControlFilters, KeepAndCountCharacters) {
  struct Case {
    std::string (*fn)(std::string_view);
    std::string_view in, out;
  } cases[] = {
      {[](std::string_view t) { return sanitize_file_name(t, 3); }, "\ta/bcd", "abc"},
      {[](std::string_view t) { return sanitize_file_name(t, 160); }, "a\\b/c\x7f\xc2\x85.docx",
       "abc.docx"},
      // Limits count characters, not bytes.
      {[](std::string_view t) { return sanitize_file_name(t, 2); }, "\xc3\xbc\xc3\xbc\xc3\xbc",
       "\xc3\xbc\xc3\xbc"},
      {[](std::string_view t) { return sanitize_file_name(t, 0); }, "abc", ""},
      {[](std::string_view t) { return sanitize_file_name(t, 5); },
       "a\xff"
       "b",
       "a\uFFFD"
       "b"},
      {[](std::string_view t) { return strip_control_chars(t, 3); }, "a/\nb\\c", "a/b"},
      {[](std::string_view t) { return strip_control_chars(t, 10); },
       std::string_view("a\0b\x1f"
                        "c\xc2\x9f"
                        "d\xc2\xa0",
                        10),
       "abcd\xc2\xa0"},
      {strip_control_keep_newline,
       "a\nb\rc\td\xc2\x85"
       "e",
       "a\nbcde"},
      {strip_control_keep_newline, "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.in;
}

TEST(CutWithEllipsis, CutsToExactlyNCharacters) {
  struct Case {
    std::string_view in;
    std::size_t n;
    std::string_view out;
  } cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "ab\u2026"},
      {"a\r\nbc", 4, "a\nbc"},  // control characters go before counting
      {"\xc3\xbc\xc3\xbc\xc3\xbc\xc3\xbc", 3, "\xc3\xbc\xc3\xbc\u2026"},
      {"ab", 1, "\u2026"},
      {"ab", 0, ""},
      {"", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_with_ellipsis(c.in, c.n), c.out) << c.in << " " << c.n;

  std::string long_title(200, 'x');
  const std::string cut = cut_with_ellipsis(long_title, 120);
  EXPECT_EQ(cut, std::string(119, 'x') + "\u2026");
}

TEST(PathStrings, ShowsPathsAsValidText) {
  const std::vector<std::filesystem::path> paths = {"/home/u/a b.docx", "/tmp/\xff.xlsx",
                                                    "rel/\xc3\xbc"};
  EXPECT_EQ(path_strings(paths),
            (std::vector<std::string>{"/home/u/a b.docx", "/tmp/\uFFFD.xlsx", "rel/\xc3\xbc"}));
  EXPECT_TRUE(path_strings({}).empty());
}

// Only ASCII letters change case; other bytes, UTF-8 letters among them, stay as they are.
TEST(AsciiCase, LowersAndComparesAsciiLettersOnly) {
  EXPECT_EQ(ascii_lower("QMAPP://LocalHost/\xc3\x84Z@[]`{"), "qmapp://localhost/\xc3\x84z@[]`{");
  struct Case {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"Content-Type", "content-type", true},
      {"DOCX", "docx", true},
      {"\xc3\x84", "\xc3\xa4", false},
      {"@", "`", false},
      {"[", "{", false},
      {"mailto:", "mailto", false},
      {"", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(ascii_iequals(c.a, c.b), c.equal) << c.a << " " << c.b;
}

}  // namespace
}  // namespace qm::util
