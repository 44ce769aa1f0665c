/*
 * Asks a restart budget for permission at given times and compares the grants: by default three in
 * any sliding minute, counted from granted restarts only.
 */
#include "platform/restart_budget.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::platform {
namespace {

// Each case: restarts asked for at these times (ms), and which were granted ("y"/"n").
TEST(RestartBudget, AtMostThreeInAnyMinute) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> times;
    std::string granted;
  };
  // In the third case 59'999 is refused, but at 60'000 the grant from 0 is exactly a minute old
  // and makes room; at 60'005 the one from 10 still counts.
  const Case cases[] = {
      {"three at once", {0, 0, 0, 0}, "yyyn"},
      {"a refusal spends nothing", {0, 1, 2, 3, 4, 60'000}, "yyynny"},
      {"the oldest leaves after a minute", {0, 10, 20, 59'999, 60'000, 60'005}, "yyynyn"},
      {"spread out, every one", {0, 30'000, 60'000, 90'000, 120'000}, "yyyyy"},
      {"a quiet minute gives all three back", {0, 1, 2, 70'000, 70'001, 70'002, 70'003}, "yyyyyyn"},
  };
  for (const Case& c : cases) {
    RestartBudget budget;
    std::string got;
    for (std::int64_t t : c.times) got += budget.take(t) ? 'y' : 'n';
    EXPECT_EQ(got, c.granted) << c.name;
  }
  // With one restart per 1000 ms, the grant at 5 blocks until 1005.
  RestartBudget one(1, 1000);
  EXPECT_TRUE(one.take(5));
  EXPECT_FALSE(one.take(1004));
  EXPECT_TRUE(one.take(1005));
}

}  // namespace
}  // namespace qm::platform
