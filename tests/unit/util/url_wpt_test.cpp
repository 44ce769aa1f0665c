// Runs the web-platform-tests URL tables (tests/data/wpt-url) against the parser and setters.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "util/form_urlencoded.h"
#include "util/url.h"

namespace qm::util {
namespace {

using nlohmann::json;

// Inputs whose IDNA answer from libidn2 differs from the browsers' UTS 46 processing. Each is a
// host the browsers accept and we refuse, so the difference fails closed.
const std::map<std::string, std::string> kKnownDifferences = {
    {"ftp://%e2%98%83", "U+2603 is a symbol: valid in UTS 46, disallowed by libidn2's IDNA2008"},
    {"https://%e2%98%83", "U+2603 is a symbol: valid in UTS 46, disallowed by libidn2's IDNA2008"},
};

// The expectation is non-fatal and puts the file name in the report. With an unreadable stream
// json::parse then throws, so the test stops here instead of looping over an empty table.
json load(const char* name) {
  std::ifstream in(std::string(QM_TEST_DATA_DIR) + "/wpt-url/" + name);
  EXPECT_TRUE(in.good()) << name;
  return json::parse(in);
}

// Ties each attribute name, spelled as in the JSON tables, to the code that reads it from a Url.
// Both the parser and the setter tests compare through this one map, so an attribute added here is
// also compared in every parser case that lists it.
const std::map<std::string, std::function<std::string(const Url&)>>& getters() {
  static const std::map<std::string, std::function<std::string(const Url&)>> m = {
      {"href", [](const Url& u) { return u.href(); }},
      {"origin", [](const Url& u) { return u.origin(); }},
      {"protocol", [](const Url& u) { return u.protocol(); }},
      {"username", [](const Url& u) { return u.username(); }},
      {"password", [](const Url& u) { return u.password(); }},
      {"host", [](const Url& u) { return u.host(); }},
      {"hostname", [](const Url& u) { return u.hostname(); }},
      {"port", [](const Url& u) { return u.port(); }},
      {"pathname", [](const Url& u) { return u.pathname(); }},
      {"search", [](const Url& u) { return u.search(); }},
      {"hash", [](const Url& u) { return u.hash(); }},
      {"searchParams",
       [](const Url& u) {
         // A URL without a query counts as an empty list. Parsing and serializing again yields the
         // normalized form that the table expects.
         return form_urlencoded_serialize(form_urlencoded_parse(u.query().value_or("")));
       }},
  };
  return m;
}

// Empty when the parse of `c` matches the table; otherwise what differs.
std::string check_case(const json& c) {
  // Stays empty for a null base, so that the parser below gets a null pointer and treats the input
  // as absolute.
  std::optional<Url> base;
  if (!c["base"].is_null()) {
    base = Url::parse(c["base"].get<std::string>());
    if (!base) return "base did not parse";
  }
  auto url = Url::parse(c["input"].get<std::string>(), base ? &*base : nullptr);
  // A case without the "failure" key counts as one that must parse. An expected failure returns
  // here, since there are no attributes to compare.
  if (c.value("failure", false)) {
    if (url) return "parsed as " + url->href() + " but should fail";
    return {};
  }
  if (!url) return "failed to parse";
  std::string diff;
  for (const auto& [name, get] : getters()) {
    // Cases need not list every attribute. Those left out are not compared, and the rest still
    // are.
    if (!c.contains(name)) continue;
    std::string got = get(*url);
    std::string want = c[name].get<std::string>();
    // Mismatches add up, so one report shows all the attributes that differ, not just the first.
    if (got != want) diff += " " + name + ": got \"" + got + "\" want \"" + want + "\";";
  }
  // The serialization must be stable: parsing it again gives the same URL.
  auto again = Url::parse(url->href());
  if (!again || again->href() != url->href()) diff += " href does not parse back to itself;";
  return diff;
}

TEST(UrlWpt, UrlTestData) {
  json cases = load("urltestdata.json");
  int total = 0, passed = 0;
  for (const json& c : cases) {
    // Entries that are not objects are skipped before the count, so the total covers real cases
    // only.
    if (!c.is_object()) continue;
    ++total;
    std::string input = c["input"].get<std::string>();
    std::string diff = check_case(c);
    // The lookup uses the input alone and ignores the base, so an entry applies to every case with
    // that input.
    auto known = kKnownDifferences.find(input);
    if (known != kKnownDifferences.end()) {
      // A listed input that starts to match the table fails the test, which keeps the list from
      // going stale.
      EXPECT_FALSE(diff.empty()) << "listed as a known difference but passes: " << input;
      continue;
    }
    if (diff.empty()) {
      ++passed;
    } else {
      ADD_FAILURE() << "input \"" << input << "\" base " << c["base"] << ":" << diff;
    }
  }
  // Holds only if each listed input occurs exactly once in the table. With 800 cases and two
  // listed, 798 + 2 = 800; if one listed input were absent, 799 + 2 = 801 and the test fails.
  EXPECT_EQ(passed + static_cast<int>(kKnownDifferences.size()), total);
  std::cout << "urltestdata.json: " << passed << " of " << total << " cases pass\n";
}

// Inputs that fail without a base but resolve against one.
TEST(UrlWpt, RelativeFailuresResolveAgainstBase) {
  json cases = load("urltestdata.json");
  int seen = 0;
  for (const json& c : cases) {
    if (!c.is_object() || !c.contains("relativeTo")) continue;
    ++seen;
    std::string input = c["input"].get<std::string>();
    std::string relative_to = c["relativeTo"].get<std::string>();
    // A bare "https:" takes the host of its base only when the schemes match, so such inputs get
    // an https base. The rfind at position 0 is a prefix test.
    std::vector<std::string> bases = {input.rfind("https:", 0) == 0 ? "https://example.org/x"
                                                                    : "http://example.org/x"};
    // This base has an opaque path, against which a relative input resolves only if it starts with
    // "#".
    if (relative_to == "any-base") bases.push_back("sc:opaque");
    for (const auto& b : bases) {
      auto base = Url::parse(b);
      ASSERT_TRUE(base);
      EXPECT_TRUE(Url::parse(input, &*base)) << input << " against " << b;
    }
  }
  // Without this bound the test would pass with nothing checked if the table lost its "relativeTo"
  // fields.
  EXPECT_GT(seen, 10);
}

TEST(UrlWpt, Setters) {
  using Setter = std::function<void(Url&, std::string_view)>;
  const std::map<std::string, Setter> setters = {
      {"href", [](Url& u, std::string_view v) { u.set_href(v); }},
      {"protocol", [](Url& u, std::string_view v) { u.set_protocol(v); }},
      {"username", [](Url& u, std::string_view v) { u.set_username(v); }},
      {"password", [](Url& u, std::string_view v) { u.set_password(v); }},
      {"host", [](Url& u, std::string_view v) { u.set_host(v); }},
      {"hostname", [](Url& u, std::string_view v) { u.set_hostname(v); }},
      {"port", [](Url& u, std::string_view v) { u.set_port(v); }},
      {"pathname", [](Url& u, std::string_view v) { u.set_pathname(v); }},
      {"search", [](Url& u, std::string_view v) { u.set_search(v); }},
      {"hash", [](Url& u, std::string_view v) { u.set_hash(v); }},
  };
  // Here the top level is an object keyed by attribute name, each key holding the cases for one
  // setter.
  json tables = load("setters_tests.json");
  int total = 0, passed = 0;
  for (const auto& [attribute, cases] : tables.items()) {
    if (attribute == "comment") continue;
    auto setter = setters.find(attribute);
    // An attribute without a setter ends the test, so a new group in the table cannot go
    // unnoticed.
    ASSERT_NE(setter, setters.end()) << "no setter for " << attribute;
    for (const json& c : cases) {
      ++total;
      std::string href = c["href"].get<std::string>();
      std::string value = c["new_value"].get<std::string>();
      auto url = Url::parse(href);
      ASSERT_TRUE(url) << href;
      setter->second(*url, value);
      std::string diff;
      for (const auto& [name, want] : c["expected"].items()) {
        // Reading through at() makes an unknown attribute name throw instead of being passed over.
        std::string got = getters().at(name)(*url);
        if (got != want.get<std::string>()) {
          diff += " " + name + ": got \"" + got + "\" want " + want.dump() + ";";
        }
      }
      if (diff.empty()) {
        ++passed;
      } else {
        // dump() quotes and escapes the value, which makes tabs and newlines in it visible in the
        // message.
        ADD_FAILURE() << attribute << " of \"" << href << "\" to " << json(value).dump() << ":"
                      << diff;
      }
    }
  }
  EXPECT_EQ(passed, total);
  std::cout << "setters_tests.json: " << passed << " of " << total << " cases pass\n";
}

}  // namespace
}  // namespace qm::util
