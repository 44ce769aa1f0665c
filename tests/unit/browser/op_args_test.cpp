/*
 * Feeds argument texts through parse_op_args and asks an OpArgs over the parsed value for one
 * member by type. The table runs every reader on each text, so a row shows which readers accept a
 * value and which give nothing. The second test separates a null member from a missing one. Each
 * parsed value sits in a named local that outlives the OpArgs reading it.
 */
#include "browser/model/op_args.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace qm::browser {
namespace {

// What each reader makes of the member "k" of one argument text; "-" for none.
struct Case {
  const char* args;
  const char* text;
  const char* flag;
  const char* number;
  // Holds integers that fit a signed 64-bit value: 9223372036854775807 reads, while one more gives
  // "-" here but still has a number and a count.
  const char* integer;
  const char* count;
};

// The branch for T is chosen at compile time. bool is an integral type too, but its branch returns
// first, so true is shown as "true" and not as "1".
template <typename T>
std::string shown(const std::optional<T>& v) {
  if (!v) return "-";
  if constexpr (std::is_same_v<T, bool>) return *v ? "true" : "false";
  if constexpr (std::is_same_v<T, std::string>) return *v;
  if constexpr (std::is_same_v<T, double>) return nlohmann::json(*v).dump();
  if constexpr (std::is_integral_v<T>) return std::to_string(*v);
}

TEST(OpArgs, EachReaderTakesOnlyItsOwnTypeAndNeverThrows) {
  const Case cases[] = {
      {R"({"k":"a\"b"})", "a\"b", "-", "-", "-", "-"},
      {R"({"k":""})", "", "-", "-", "-", "-"},
      {R"({"k":true})", "-", "true", "-", "-", "-"},
      {R"({"k":false})", "-", "false", "-", "-", "-"},
      {R"({"k":0})", "-", "-", "0.0", "0", "0"},
      {R"({"k":-3})", "-", "-", "-3.0", "-3", "-"},
      {R"({"k":1.5})", "-", "-", "1.5", "-", "-"},
      {R"({"k":2.0})", "-", "-", "2.0", "-", "-"},  // written as a fraction
      {R"({"k":9223372036854775807})", "-", "-", "9.223372036854776e+18", "9223372036854775807",
       "9223372036854775807"},
      {R"({"k":9223372036854775808})", "-", "-", "9.223372036854776e+18", "-",
       "9223372036854775808"},
      {R"({"k":18446744073709551615})", "-", "-", "1.8446744073709552e+19", "-",
       "18446744073709551615"},
      {R"({"k":-9223372036854775808})", "-", "-", "-9.223372036854776e+18", "-9223372036854775808",
       "-"},
      {R"({"k":1e400})", "-", "-", "-", "-", "-"},  // no JSON number: the text does not parse
      {R"({"k":"1"})", "1", "-", "-", "-", "-"},
      {R"({"k":null})", "-", "-", "-", "-", "-"},
      {R"({"k":[1]})", "-", "-", "-", "-", "-"},
      {R"({"k":{"k":1}})", "-", "-", "-", "-", "-"},
      {R"({"K":1})", "-", "-", "-", "-", "-"},
      {R"({})", "-", "-", "-", "-", "-"},
      {R"([{"k":1}])", "-", "-", "-", "-", "-"},
      {R"("k")", "-", "-", "-", "-", "-"},
      {"null", "-", "-", "-", "-", "-"},
      {"{", "-", "-", "-", "-", "-"},
      {"", "-", "-", "-", "-", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const nlohmann::json value = parse_op_args(c.args);
    const OpArgs a(value);
    EXPECT_EQ(shown(a.optional_text("k")), c.text);
    EXPECT_EQ(a.text("k"), std::string(c.text) == "-" ? "" : c.text);
    EXPECT_EQ(shown(a.optional_flag("k")), c.flag);
    EXPECT_EQ(a.flag("k"), std::string(c.flag) == "true");
    // With a default of true only a real false gives false: for {"k":1.5} flag("k") is false, but
    // flag("k", true) is true.
    EXPECT_EQ(a.flag("k", true), std::string(c.flag) != "false");
    EXPECT_EQ(shown(a.number("k")), c.number);
    EXPECT_EQ(shown(a.integer("k")), c.integer);
    EXPECT_EQ(shown(a.count("k")), c.count);
  }
}

TEST(OpArgs, MemberFindsNullButNotAMissingKeyOrAnythingInANonObject) {
  const nlohmann::json value = parse_op_args(R"({"n":null,"x":1})");
  const OpArgs a(value);
  ASSERT_NE(a.member("n"), nullptr);
  EXPECT_TRUE(a.member("n")->is_null());
  EXPECT_EQ(a.member("y"), nullptr);
  // An array that holds the string "n" still has no member of that name.
  const nlohmann::json list = parse_op_args(R"(["n"])");
  EXPECT_EQ(OpArgs(list).member("n"), nullptr);
  EXPECT_TRUE(parse_op_args("{\"a\":").is_null());
}

}  // namespace
}  // namespace qm::browser
