/*
 * Compares hex and percent encoding of short inputs with fixed results.
 */
#include "util/encoding.h"

#include <gtest/gtest.h>

namespace qm::util {
namespace {

TEST(HexLower, BytesInOrderHighHalfFirst) {
  // The halves of 0x1a differ, so swapping them would give "a1"; 0x00 shows that leading zeros
  // stay.
  const std::uint8_t bytes[] = {0x00, 0xff, 0x1a};
  EXPECT_EQ(hex_lower(std::span(bytes)), "00ff1a");
  EXPECT_EQ(hex_lower(std::string_view()), "");
}

TEST(PercentEncode, KeepsOnlyUnreserved) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {" ", "%20"},
      {"/", "%2F"},
      {"~", "~"},
      {"\xc3\xbc", "%C3%BC"},
      {"aZ09-._~", "aZ09-._~"},
      {"/next/x?y=1", "%2Fnext%2Fx%3Fy%3D1"},
      {"", ""},
      {std::string_view("\0", 1), "%00"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qm::util
