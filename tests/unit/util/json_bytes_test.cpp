#include "util/json_bytes.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qm::util {
namespace {

TEST(JsonBytes, ConvertsArraysOfSmallUnsignedIntegers) {
  auto ok = json_bytes(nlohmann::json::parse("[0, 1, 127, 255]"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (std::vector<std::uint8_t>{0, 1, 127, 255}));
  auto empty = json_bytes(nlohmann::json::array());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(*json_byte(nlohmann::json(7)), 7);  // a signed integer holding a byte value
}

TEST(JsonBytes, AnyBadElementFailsTheWholeConversion) {
  for (const char* text : {"[256]", "[-1]", "[1.0]", "[1, \"2\"]", "[null]", "[true]", "[[1]]",
                           "{\"0\": 1}", "\"abc\"", "5", "[18446744073709551615]"}) {
    auto r = json_bytes(nlohmann::json::parse(text));
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), "expected bytes") << text;
  }
}

}  // namespace
}  // namespace qm::util
