// A check keeps, for each thread, the index lists that the page's sites are filed under, and
// whether a page-wide exception covers the page, for the page's next requests. They must be the
// checking engine's own: whichever engines check in turn (more of them than it keeps lists for),
// and when an engine is made where a freed one was.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace qm::shields::filters {
namespace {

using testing::check;
using testing::engine_of;

constexpr const char* kScript = "https://cdn.test/x.js";

TEST(FilterSiteLists, EachEngineAnswersWithItsOwnLists) {
  // Engine n blocks the scripts of pages of site n.test: only engine 2 those of 2.test.
  std::vector<Engine> engines;
  for (int n = 0; n < 6; ++n) {
    engines.push_back(engine_of("$script,domain=" + std::to_string(n) + ".test\n"));
  }
  for (int round = 0; round < 3; ++round) {
    for (const char* page : {"https://2.test/", "https://4.test/a"}) {
      const int site = page[8] - '0';
      for (int n = 0; n < 6; ++n) {
        EXPECT_EQ(check(engines[n], kScript, page, "script").matched, n == site)
            << "engine " << n << ", page " << page << ", round " << round;
      }
    }
  }
}

TEST(FilterSiteLists, AnEngineMadeWhereAnotherWasFreedUsesItsOwnLists) {
  struct Row {
    const char* list;
    bool blocked;
  };
  const Row rows[] = {
      {"$script,domain=page.test\n", true},
      {"$script,domain=other.test\n", false},
      {"$image,domain=page.test\n", false},
      {"$script,domain=page.test\n", true},
  };
  for (const Row& row : rows) {
    // One at a time, each freed before the next is made: the allocator hands the same memory on.
    auto engine = std::make_unique<Engine>(engine_of(row.list));
    EXPECT_EQ(check(*engine, kScript, "https://page.test/", "script").matched, row.blocked)
        << row.list;
  }
}

// Whether a page-wide exception covers the page is kept for its next blocked requests: the answer
// must be the checking engine's own and the page's own, whichever come in turn.
TEST(FilterSiteLists, PageExceptionsAnswerForTheirOwnEngineAndPage) {
  const Engine a = engine_of("||ads.test^\n@@||one.test^$document\n");
  const Engine b = engine_of("||ads.test^\n@@||two.test^$document\n");
  const char* ad = "https://ads.test/x.js";
  for (int round = 0; round < 2; ++round) {
    EXPECT_FALSE(check(a, ad, "https://one.test/", "script").matched);
    EXPECT_TRUE(check(b, ad, "https://one.test/", "script").matched);
    EXPECT_TRUE(check(a, ad, "https://two.test/", "script").matched);
    EXPECT_FALSE(check(b, ad, "https://two.test/", "script").matched);
    EXPECT_TRUE(check(b, ad, "https://three.test/", "script").matched);
  }
}

}  // namespace
}  // namespace qm::shields::filters
