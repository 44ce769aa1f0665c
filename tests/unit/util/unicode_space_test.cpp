#include "util/unicode_space.h"

#include <gtest/gtest.h>

namespace qm::util {
namespace {

TEST(UnicodeSpace, TrimsWhiteSpaceAtBothEnds) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {" a b ", "a b"},
      {"\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000x\u0085", "x"},
      // Not white space: the zero-width space, the byte-order mark, other controls.
      {"\u200bx\ufeff", "\u200bx\ufeff"},
      {"\x01x", "\x01x"},
      {"x\u00a0\u00a0y", "x\u00a0\u00a0y"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_space(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qm::util
