// Parameter removal: each value form, its exceptions, and what the rewritten URL keeps.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine_fixture.h"

namespace qm::shields::filters {
namespace {

using testing::check;
using testing::engine_of;

TEST(RemoveParam, FormsAndExceptions) {
  struct Case {
    const char* name;
    std::string list;
    std::string url;
    std::optional<std::string> rewritten;
    std::string type = "document";
  } cases[] = {
      {"by name", "$removeparam=utm_source", "https://a.test/p?utm_source=x&b=2",
       "https://a.test/p?b=2"},
      {"name is exact", "$removeparam=utm", "https://a.test/p?utm_source=x", std::nullopt},
      {"bare removes all, fragment stays", "||a.test^$removeparam", "https://a.test/p?x=1&y=2#f",
       "https://a.test/p#f"},
      {"regex on the name", "$removeparam=/^utm_/", "https://a.test/p?utm_a=1&ok=2&utm_b=3",
       "https://a.test/p?ok=2"},
      {"regex on name=value", "$removeparam=/=secret$/", "https://a.test/p?a=secret&b=open",
       "https://a.test/p?b=open"},
      {"regex flag i", "$removeparam=/^UTM_/i", "https://a.test/p?utm_a=1&b=2",
       "https://a.test/p?b=2"},
      {"regex is case-sensitive", "$removeparam=/^UTM_/", "https://a.test/p?utm_a=1", std::nullopt},
      {"regex holding a comma", "$removeparam=/^a=1,2$/,doc", "https://a.test/p?a=1,2&b=3",
       "https://a.test/p?b=3"},
      {"negated name keeps only it", "$removeparam=~keep", "https://a.test/p?a=1&keep=2&c=3",
       "https://a.test/p?keep=2"},
      {"other pairs keep their bytes", "$removeparam=x", "https://a.test/p?q=a%20b+c&x=1&r=%7E",
       "https://a.test/p?q=a%20b+c&r=%7E"},
      {"names compared decoded", "$removeparam=x", "https://a.test/p?%78=1", "https://a.test/p"},
      {"empty query goes", "$removeparam=x", "https://a.test/p?x=1", "https://a.test/p"},
      {"an empty value is no bare form", "$removeparam=", "https://a.test/p?x=1", std::nullopt},
      {"nothing to remove", "$removeparam=x", "https://a.test/p?y=1", std::nullopt},
      {"no query", "$removeparam=x", "https://a.test/p#x=1", std::nullopt},
      {"exception by value", "$removeparam=x\n$removeparam=y\n@@||a.test^$removeparam=x",
       "https://a.test/p?x=1&y=2", "https://a.test/p?x=1"},
      {"bare exception keeps all", "$removeparam=x\n@@||a.test^$removeparam",
       "https://a.test/p?x=1", std::nullopt},
      {"exception elsewhere", "$removeparam=x\n@@||b.test^$removeparam", "https://a.test/p?x=1",
       "https://a.test/p"},
      {"type option", "||a.test^$removeparam=x,xhr", "https://a.test/p?x=1", std::nullopt},
      {"type option, same type", "||a.test^$removeparam=x,xhr", "https://a.test/p?x=1",
       "https://a.test/p", "xhr"},
      {"host gates", "||b.test^$removeparam=x", "https://a.test/p?x=1", std::nullopt},
      {"two filters", "$removeparam=a\n$removeparam=b", "https://a.test/?a=1&b=2&c=3",
       "https://a.test/?c=3"},
      {"badfilter", "$removeparam=a\n$removeparam=a,badfilter", "https://a.test/?a=1",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Engine engine = engine_of(c.list);
    CheckResult r = check(engine, c.url, c.url, c.type);
    EXPECT_EQ(r.rewritten_url, c.rewritten);
    EXPECT_FALSE(r.matched);
  }
}

// Filters that name only a parameter are found through the names the URL's query holds.
TEST(RemoveParam, ManyGenericFilters) {
  std::string list;
  for (int n = 0; n < 300; ++n) list += "$removeparam=p" + std::to_string(n) + "\n";
  list += "$removeparam=Case\n@@||keep.test^$removeparam=p7\n";
  Engine engine = engine_of(list);
  EXPECT_EQ(engine.index_stats().unindexed, 0u);
  struct Case {
    const char* url;
    std::optional<std::string> rewritten;
  } cases[] = {
      {"https://a.test/x?p150=1&q=2", "https://a.test/x?q=2"},
      {"https://a.test/x?q=2&p299=1&p0", "https://a.test/x?q=2"},
      {"https://a.test/x?p300=1", std::nullopt},
      {"https://a.test/x?q=p1", std::nullopt},
      {"https://a.test/x#?p1=1", std::nullopt},
      {"https://a.test/x?case=1", std::nullopt},
      {"https://a.test/x?Case=1&x=1", "https://a.test/x?x=1"},
      {"https://a.test/x?p%31=1&y", "https://a.test/x?y"},
      {"https://a.test/x?p+1=1&p1=2", "https://a.test/x?p+1=1"},
      {"https://keep.test/x?p7=1&p8=1", "https://keep.test/x?p7=1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check(engine, c.url, c.url, "image").rewritten_url, c.rewritten) << c.url;
  }
}

}  // namespace
}  // namespace qm::shields::filters
