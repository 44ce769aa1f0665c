/*
 * Builds ad-blocking engines and content rules from small filter lists on disk and checks what
 * each list contributes. The fixture's `list` writes files into the shipped folder, the build
 * functions read that folder, and the tests then ask the engines about single requests or look at
 * the rule texts. One test goes through rebuild_engines and a Shields object, where each stored
 * set raises a generation number and readers keep the set they took. The last test runs URL
 * cleaning over a built set, where the order of the engines decides the result.
 */
#include "shields/lists/engine_set.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "list_sets.h"
#include "shields/cleaning/clean_url.h"
#include "shields/lists/common_filters.h"
#include "shields/lists/shields_state.h"

namespace qm::shields {
namespace {

// The page is the same for each request, a site unrelated to the hosts asked about. A URL that
// makes no request fails the test and yields an empty result, so the caller's later checks still
// run.
filters::CheckResult check(const filters::Engine& engine, const std::string& url,
                           const std::string& type = "image") {
  const auto request = filters::Request::make(url, "https://site.example/", type, "GET");
  EXPECT_TRUE(request) << url;
  return request ? engine.check(*request) : filters::CheckResult{};
}

// The kinds of action in a rule list's JSON text.
std::set<std::string> action_types(const std::string& rules) {
  // A set, because one filter may convert to several rules: the tests compare which kinds occur
  // and not how many.
  std::set<std::string> out;
  for (const auto& rule : nlohmann::json::parse(rules)) out.insert(rule["action"]["type"]);
  return out;
}

// The permission field is what matters here: a list without that permission may name the resource
// but not get it.
constexpr char kPermittedResource[] = R"([
  {"name": "perm.js", "aliases": [], "kind": {"mime": "application/javascript"},
   "content": "KGZ1bmN0aW9uKCl7fSkoKTs=", "dependencies": [], "permission": 1}])";

class EngineSetTest : public ::testing::Test {
 protected:
  // Writing the same name again replaces the text, which lets a loop of cases reuse one folder.
  void list(const std::string& name, const std::string& text) {
    testing::write_text(sets_.shipped() / name, text);
  }
  ListSets sets_;
};

TEST_F(EngineSetTest, EachEngineTakesItsOwnListsAndSkipsMissingOnes) {
  ListSets::write_set(sets_.shipped(), ListSets::manifest_of("4"));
  list("easylist.txt", "||ads.example^\n");
  list("indianlist.txt", "||more-ads.example^\n");  // "ubo-…" lists between them are missing
  list("brisco.txt", "||tracker.example^\n");
  list("torvel-cookies.txt", "||consent.example^\n");
  // Present in the folder under a name that no engine takes, so its host must match nowhere.
  list("unlisted.txt", "||never.example^\n");
  const auto set = build_engine_set(sets_.shipped(), "4");
  EXPECT_EQ(set.version, "4");
  const struct {
    const char* url;
    bool ads, privacy, annoyances;
  } cases[] = {
      {"https://ads.example/a.png", true, false, false},
      {"https://more-ads.example/a.png", true, false, false},
      {"https://tracker.example/p.gif", false, true, false},
      {"https://consent.example/c.js", false, false, true},
      {"https://never.example/n.png", false, false, false},
  };
  // All three engines are asked about each URL, so a list that ended up in a second engine would
  // show as well as one that was left out.
  for (const auto& c : cases) {
    EXPECT_EQ(check(set.ads, c.url).matched, c.ads) << c.url;
    EXPECT_EQ(check(set.privacy, c.url).matched, c.privacy) << c.url;
    EXPECT_EQ(check(set.annoyances, c.url).matched, c.annoyances) << c.url;
  }
}

TEST_F(EngineSetTest, OnlyUboListsMayUseResourcesThatDemandPermission) {
  list("scriptlets.json", kPermittedResource);
  // Both lines are alike except for the host; only the name of the list they stand in can make the
  // outcomes differ.
  list("ubo-filters.txt", "||cdn-a.example/ad.js$script,redirect=perm.js\n");
  list("easylist.txt", "||cdn-b.example/ad.js$script,redirect=perm.js\n");
  const auto resources = read_resources(sets_.shipped());
  ASSERT_EQ(resources.size(), 1u);
  const auto engine = build_engine(sets_.shipped(), kAdsLists, resources);
  const auto ubo = check(engine, "https://cdn-a.example/ad.js", "script");
  const auto other = check(engine, "https://cdn-b.example/ad.js", "script");
  EXPECT_TRUE(ubo.matched);
  EXPECT_TRUE(ubo.redirect.has_value());
  // Lacking the permission costs the redirect and not the block: the request still matches.
  EXPECT_TRUE(other.matched);
  EXPECT_FALSE(other.redirect.has_value());
}

TEST_F(EngineSetTest, ABadResourceFileLeavesTheEnginesWithoutResources) {
  list("scriptlets.json", "{not json");
  EXPECT_TRUE(read_resources(sets_.shipped()).empty());
  // The data folder stands for the other failure, a resource file that is missing instead of
  // unreadable.
  EXPECT_TRUE(read_resources(sets_.data()).empty());
}

TEST_F(EngineSetTest, ContentRulesFallIntoThreeGroups) {
  list("easylist.txt", "||ads.example^\n##.ad-box\n@@||ads.example/ok^\n");
  list("easyprivacy.txt", "||tracker.example^\n");
  list("torvel-annoyance.txt", "##.popup\n");
  const auto rules = build_content_rules(sets_.shipped(), "9");
  EXPECT_EQ(rules.version, "9");
  // A filter may give several rules (one per type group); the kinds tell the groups apart.
  EXPECT_EQ(action_types(rules.network), (std::set<std::string>{"block", "ignore-previous-rules"}));
  // The one exception line goes into the network group and this one too, since hiding needs its
  // own copy to be undone. The annoyances group, checked next, gets none.
  EXPECT_EQ(action_types(rules.cosmetic),
            (std::set<std::string>{"css-display-none", "ignore-previous-rules"}));
  EXPECT_EQ(action_types(rules.annoyances), std::set<std::string>{"css-display-none"});
  // The result is the text of an empty array and not an empty string, so a group without rules is
  // still valid JSON.
  EXPECT_EQ(build_content_rules(sets_.data(), "").annoyances, "[]") << "no lists: no rules";
}

// The common rules are the rules of the lines that go ahead, converted as the whole set is:
// the common blocks the lists name and every line that could undo or qualify them.
TEST_F(EngineSetTest, CommonRulesTakeTheCommonBlocksWithEveryExceptionOfTheLists) {
  // Both indexes below depend on this, so the test stops here if the table is too short.
  ASSERT_GE(common_filters().size(), 2u);
  const std::string common(common_filters()[0]), other_common(common_filters()[1]);
  const struct {
    const char* name;
    std::string easylist, easyprivacy;
    std::optional<std::string> ahead;  // the lines that go ahead, none when nothing does
  } cases[] = {
      {"common blocks and exceptions, not the rest", common + "\n||rare.example^\n##.ad\n",
       "@@||rare.example/ok^\n||tracker.example^\n", common + "\n@@||rare.example/ok^\n"},
      {"a common block only where its condition holds",
       "!#if false\n" + common + "\n!#endif\n" + other_common + "\r\n", "",
       "!#if false\n" + common + "\n!#endif\n" + other_common + "\r\n"},
      {"a common block another line cancels", common + "\n" + common + ",badfilter\n", "",
       common + "\n" + common + ",badfilter\n"},
      {"no common block: nothing goes ahead", "||rare.example^\n@@||rare.example/ok^\n", "",
       std::nullopt},
  };
  // Both files are written anew in each case, an empty text included, so nothing is left from the
  // case before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    list("easylist.txt", c.easylist);
    list("easyprivacy.txt", c.easyprivacy);
    const auto rules = build_common_rules(sets_.shipped(), "6");
    // No value at all, instead of rules with empty groups, tells the caller that there is nothing
    // to compile ahead.
    if (!c.ahead) {
      EXPECT_FALSE(rules);
      continue;
    }
    ASSERT_TRUE(rules);
    EXPECT_TRUE(rules->common_only);
    EXPECT_EQ(rules->version, "6");
    EXPECT_EQ(rules->cosmetic, "[]");
    EXPECT_EQ(rules->annoyances, "[]");
    // The expected lines are put alone in a separate folder and converted like a whole set. The
    // comparison then needs no rule JSON written by hand and shows that the filtering picked
    // exactly these lines.
    testing::write_text(sets_.data() / "ahead" / "easylist.txt", *c.ahead);
    EXPECT_EQ(rules->network, build_content_rules(sets_.data() / "ahead", "6").network);
    // Without this the comparison above could pass with both sides empty.
    EXPECT_NE(rules->network, "[]");
  }
}

TEST_F(EngineSetTest, RebuildTakesTheSetInForceAndItsVersion) {
  Shields shields;
  rebuild_engines(shields, sets_.folders());
  EXPECT_EQ(shields.current_engines(), nullptr) << "no set: nothing stored";
  EXPECT_EQ(shields.content_rules(), std::nullopt);
  EXPECT_EQ(shields.content_rules_generation(), 0u) << "nothing stored: no new rules to take";

  // The version is a number here. The set is still built and stored, with an empty version in
  // place of the number.
  ListSets::write_set(sets_.shipped(), R"({"version": 3})");
  list("easylist.txt", "||ads.example^\n");
  rebuild_engines(shields, sets_.folders());
  // Held until the end of the test, to be asked again after a later rebuild has replaced the set.
  const auto first = shields.current_engines();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->version, "") << "a version that is no string";
  EXPECT_TRUE(check(first->ads, "https://ads.example/x.png").matched);
  ASSERT_TRUE(shields.content_rules());
  EXPECT_EQ(shields.content_rules()->version, "");
  EXPECT_EQ(shields.content_rules_generation(), 1u);

  // The downloaded set takes over from the shipped one and has no easylist.txt of its own.
  // ads.example stops matching below, which shows that the two folders are not merged.
  ListSets::write_set(sets_.downloaded(), ListSets::manifest_of("5"));
  rebuild_engines(shields, sets_.folders());
  EXPECT_EQ(shields.current_engines()->version, "5");
  EXPECT_EQ(shields.content_rules_generation(), 2u) << "each rebuild's rules are new";
  EXPECT_FALSE(check(shields.current_engines()->ads, "https://ads.example/x.png").matched);
  EXPECT_TRUE(check(first->ads, "https://ads.example/x.png").matched)
      << "a reader keeps the set it took";
}

TEST_F(EngineSetTest, CleaningAppliesThePrivacyRewriteBeforeTheAdsOne) {
  // Each parameter belongs to one list, "pk" to privacy and "ak" to ads, so what is left in a URL
  // shows which engine rewrote it.
  list("easyprivacy.txt", "$removeparam=pk\n");
  list("easylist.txt", "$removeparam=ak\n||example.com^$removeparam=both\n");
  const auto set = build_engine_set(sets_.shipped(), "1");
  const struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {"https://example.com/?pk=1&q=2", "https://example.com/?q=2"},
      {"https://example.com/?ak=1&q=2", "https://example.com/?q=2"},
      // The privacy rewrite ends the step: the ads lists are not asked.
      {"https://example.com/?pk=1&ak=2", "https://example.com/?ak=2"},
      {"https://example.com/?q=2", ""},
      // Table steps first, then the lists.
      {"https://www.google.com/url?q=https%3A%2F%2Fexample.org%2F%3Fpk%3D1%26utm_id%3D2",
       "https://example.org/"},
  };
  for (const auto& c : cases) {
    // No result means that nothing was cleaned and is compared as an empty string. In the last
    // case the wrapper is opened first, giving example.org with pk=1 and utm_id=2; the table steps
    // drop "utm_id" and the privacy list then drops "pk".
    const auto out = clean_navigation_url(*util::Url::parse(c.input), &set);
    EXPECT_EQ(out ? out->href() : "", c.expected) << c.input;
  }
}

}  // namespace
}  // namespace qm::shields
