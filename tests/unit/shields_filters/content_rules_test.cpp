// Content-blocker rules: the shape each filter takes, their order, what stays unconverted, and
// the split of a group into lists the web view accepts.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shields/filters/content_rules.h"
#include "shields/filters/filter_engine.h"

namespace qm::shields::filters {
namespace {

using nlohmann::json;

Conversion convert(std::string_view list) {
  FilterSet set(true);
  set.add_list(list);
  return convert_to_content_rules(set);
}

const std::string kHost = "^[^:]+://+([^:/]+\\.)?";
const std::string kSep = "[^a-zA-Z0-9_.%-]";
const json kDefaultTypes = {"style-sheet", "script", "image", "font",
                            "raw",         "ping",   "media", "svg-document"};
const json kBlock = {{"type", "block"}};
// The types of a filter without type options: frames as "document", taken back out of the top
// document by the pass after them.
const json kFrameTypes = {"style-sheet", "script", "image",        "font",    "raw",
                          "ping",        "media",  "svg-document", "document"};
const json kPass = json::parse(kTopDocumentPass);

TEST(ContentRules, Shapes) {
  struct Case {
    const char* filter;
    std::vector<json> rules;  // empty: unconverted
  } cases[] = {
      // Without type options: every type, frames too, never the top document. A URL has a path
      // or port after its host: a final "^" after a host name is never its end.
      {"||ads.test^",
       {{{"trigger", {{"url-filter", kHost + "ads\\.test" + kSep}, {"resource-type", kFrameTypes}}},
         {"action", kBlock}},
        kPass}},
      // After a path it may be.
      {"||ads.test/x^$image",
       {{{"trigger", {{"url-filter", kHost + "ads\\.test/x" + kSep}, {"resource-type", {"image"}}}},
         {"action", kBlock}},
        {{"trigger", {{"url-filter", kHost + "ads\\.test/x$"}, {"resource-type", {"image"}}}},
         {"action", kBlock}}}},
      // An excluded type: the other types, frames among them; requests are not "raw" then.
      {"/ads/y$~xmlhttprequest",
       {{{"trigger",
          {{"url-filter", "/ads/y"},
           {"resource-type",
            {"style-sheet", "script", "image", "font", "other", "ping", "media", "websocket",
             "document"}}}},
         {"action", kBlock}},
        kPass}},
      {"/ads/y$~image,~subdocument,~xhr,~websocket,~other,~object,~ping",
       {{{"trigger",
          {{"url-filter", "/ads/y"},
           {"resource-type", {"style-sheet", "script", "font", "media"}}}},
         {"action", kBlock}}}},
      {"/ads/y$xmlhttprequest,websocket",
       {{{"trigger", {{"url-filter", "/ads/y"}, {"resource-type", {"fetch", "websocket"}}}},
         {"action", kBlock}}}},
      {"/ads/y$script,subdocument",
       {{{"trigger", {{"url-filter", "/ads/y"}, {"resource-type", {"script", "document"}}}},
         {"action", kBlock}},
        kPass}},
      // Important blocks follow the exceptions, so they name frames apart from the top document.
      {"/ads/y$important",
       {{{"trigger", {{"url-filter", "/ads/y"}, {"resource-type", kDefaultTypes}}},
         {"action", kBlock}},
        {{"trigger",
          {{"url-filter", "/ads/y"},
           {"resource-type", {"document"}},
           {"load-context", {"child-frame"}}}},
         {"action", kBlock}}}},
      // An entity among the sites is left out; the others keep the filter.
      {"/ads/y$image,domain=example.*|a.test",
       {{{"trigger",
          {{"url-filter", "/ads/y"}, {"resource-type", {"image"}}, {"if-domain", {"*a.test"}}}},
         {"action", kBlock}}}},
      {"example.*,a.test##.ad",
       {{{"trigger", {{"url-filter", ".*"}, {"if-domain", {"*a.test"}}}},
         {"action", {{"type", "css-display-none"}, {"selector", ".ad"}}}}}},
      {"a.test##div:has(> .ad)",
       {{{"trigger", {{"url-filter", ".*"}, {"if-domain", {"*a.test"}}}},
         {"action", {{"type", "css-display-none"}, {"selector", "div:has(> .ad)"}}}}}},
      {"|https://a.test/*.js|$script,third-party",
       {{{"trigger",
          {{"url-filter", "^https://a\\.test/.*\\.js$"},
           {"resource-type", {"script"}},
           {"load-type", {"third-party"}}}},
         {"action", {{"type", "block"}}}}}},
      {"/banner/x$image,1p,domain=a.test|b.test,match-case",
       {{{"trigger",
          {{"url-filter", "/banner/x"},
           {"resource-type", {"image"}},
           {"load-type", {"first-party"}},
           {"if-domain", {"*a.test", "*b.test"}},
           {"url-filter-is-case-sensitive", true}}},
         {"action", {{"type", "block"}}}}}},
      {"/ads/x$domain=~a.test",
       {{{"trigger",
          {{"url-filter", "/ads/x"},
           {"resource-type", kFrameTypes},
           {"unless-domain", {"*a.test"}}}},
         {"action", {{"type", "block"}}}},
        kPass}},
      {"||x.test/p$document",
       {{{"trigger",
          {{"url-filter", kHost + "x\\.test/p"},
           {"resource-type", {"document"}},
           {"load-context", {"top-frame"}}}},
         {"action", {{"type", "block"}}}}}},
      {"||x.test/p$subdocument",
       {{{"trigger", {{"url-filter", kHost + "x\\.test/p"}, {"resource-type", {"document"}}}},
         {"action", {{"type", "block"}}}},
        kPass}},
      {"/\\/ad[0-9]+\\.js/$script",
       {{{"trigger", {{"url-filter", "\\/ad[0-9]+\\.js"}, {"resource-type", {"script"}}}},
         {"action", {{"type", "block"}}}}}},
      {"##.banner",
       {{{"trigger", {{"url-filter", ".*"}}},
         {"action", {{"type", "css-display-none"}, {"selector", ".banner"}}}}}},
      {"a.test,b.test##div > .ad",
       {{{"trigger", {{"url-filter", ".*"}, {"if-domain", {"*a.test", "*b.test"}}}},
         {"action", {{"type", "css-display-none"}, {"selector", "div > .ad"}}}}}},
      {"~a.test##.ad",
       {{{"trigger", {{"url-filter", ".*"}, {"unless-domain", {"*a.test"}}}},
         {"action", {{"type", "css-display-none"}, {"selector", ".ad"}}}}}},
      // An exception without type options names frames apart: it may follow the pass.
      {"@@||x.test/ok",
       {{{"trigger", {{"url-filter", kHost + "x\\.test/ok"}, {"resource-type", kDefaultTypes}}},
         {"action", {{"type", "ignore-previous-rules"}}}},
        {{"trigger",
          {{"url-filter", kHost + "x\\.test/ok"},
           {"resource-type", {"document"}},
           {"load-context", {"child-frame"}}}},
         {"action", {{"type", "ignore-previous-rules"}}}}}},
      {"@@||x.test/ok$image",
       {{{"trigger", {{"url-filter", kHost + "x\\.test/ok"}, {"resource-type", {"image"}}}},
         {"action", {{"type", "ignore-previous-rules"}}}}}},
      // A page-wide exception: the top document's load, and every load of a page on the site.
      {"@@||x.test^$document",
       {{{"trigger",
          {{"url-filter", kHost + "x\\.test" + kSep},
           {"resource-type", {"document"}},
           {"load-context", {"top-frame"}}}},
         {"action", {{"type", "ignore-previous-rules"}}}},
        {{"trigger", {{"url-filter", ".*"}, {"if-domain", {"*x.test"}}}},
         {"action", {{"type", "ignore-previous-rules"}}}}}},
      // With a path or sites the pages it covers have no trigger: only the document load.
      {"@@||x.test/app/$document",
       {{{"trigger",
          {{"url-filter", kHost + "x\\.test/app/"},
           {"resource-type", {"document"}},
           {"load-context", {"top-frame"}}}},
         {"action", {{"type", "ignore-previous-rules"}}}}}},
      {"@@||x.test^$document,domain=a.test",
       {{{"trigger",
          {{"url-filter", kHost + "x\\.test" + kSep},
           {"resource-type", {"document"}},
           {"load-context", {"top-frame"}},
           {"if-domain", {"*a.test"}}}},
         {"action", {{"type", "ignore-previous-rules"}}}}}},
      // A hosts-file line blocks the name as `||name^` does.
      {"0.0.0.0 ads.test",
       {{{"trigger", {{"url-filter", kHost + "ads\\.test" + kSep}, {"resource-type", kFrameTypes}}},
         {"action", {{"type", "block"}}}},
        kPass}},
      // What the format cannot say.
      {"x.test##.ad:has-text(Sponsored)", {}},
      {"x.test#?#.ad", {}},
      {"x.test##+js(noeval)", {}},
      {"x.test##^script:has-text(ad)", {}},
      {"google.*##.ad", {}},
      {"~google.*##.ad", {}},
      {"||x.test^$image,domain=~google.*", {}},
      {"@@||x.test/p^$generichide", {}},
      {"a.test,~b.a.test##.ad", {}},
      {"||x.test^$removeparam=a", {}},
      {"||x.test^$redirect-rule=noop.js", {}},
      {"||x.test^$method=post", {}},
      {"||x.test^$to=a.test", {}},
      {"/a|b/$script", {}},
      {"/\\d+/$script", {}},
      {"||x.test^$csp=default-src", {}},
      {"||b\xc3\xbc.test^", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    Conversion out = convert(c.filter);
    ASSERT_TRUE(out.ok);
    ASSERT_EQ(out.rules.size(), c.rules.size());
    for (std::size_t i = 0; i < c.rules.size(); ++i) {
      EXPECT_EQ(json::parse(out.rules[i].json), c.rules[i]);
      EXPECT_EQ(out.rules[i].action_type, c.rules[i]["action"]["type"]);
    }
    if (c.rules.empty()) {
      EXPECT_EQ(out.unconverted, std::vector<std::string>{c.filter});
    }
  }
}

json hide(const char* selector, json sites = json::object()) {
  json trigger = {{"url-filter", ".*"}};
  trigger.update(sites);
  return {{"trigger", trigger}, {"action", {{"type", "css-display-none"}, {"selector", selector}}}};
}

json sites_off(json sites) {
  return {{"trigger", {{"url-filter", ".*"}, {"if-domain", sites}}},
          {"action", {{"type", "ignore-previous-rules"}}}};
}

// Rules one trigger can say together become one; a rule another covers goes.
TEST(ContentRules, RulesThatDifferInSitesTypesOrPartyMerge) {
  const std::string sep = kHost + "a\\.test" + kSep;
  auto block = [](json trigger) { return json{{"trigger", trigger}, {"action", kBlock}}; };
  const json ignore = {{"type", "ignore-previous-rules"}};
  struct Case {
    const char* list;
    std::vector<json> rules;
  } cases[] = {
      {"||a.test^$image,domain=x.test\n||a.test^$image,domain=y.test|sub.x.test",
       {block({{"url-filter", sep},
               {"resource-type", {"image"}},
               {"if-domain", {"*x.test", "*y.test"}}})}},
      // Types united; then the rule of all sites covers the one of a site.
      {"||a.test^$image\n||a.test^$script,domain=x.test\n||a.test^$script",
       {block({{"url-filter", sep}, {"resource-type", {"script", "image"}}})}},
      {"||a.test^$script,domain=~x.test|~y.test\n||a.test^$script,domain=~y.test|~z.test",
       {block(
           {{"url-filter", sep}, {"resource-type", {"script"}}, {"unless-domain", {"*y.test"}}})}},
      {"||a.test^$script,domain=~x.test\n||a.test^$script,domain=~y.test",
       {block({{"url-filter", sep}, {"resource-type", {"script"}}})}},
      {"||a.test^$image,third-party\n||a.test^$image,first-party",
       {block({{"url-filter", sep}, {"resource-type", {"image"}}})}},
      // A site apart from the excluded ones is covered; one under an excluded site is not.
      {"||a.test^$image,domain=~x.test\n||a.test^$image,domain=y.test|sub.x.test",
       {block({{"url-filter", sep}, {"resource-type", {"image"}}, {"unless-domain", {"*x.test"}}}),
        block({{"url-filter", sep},
               {"resource-type", {"image"}},
               {"if-domain", {"*y.test", "*sub.x.test"}}})}},
      // Different parties and types at once stay apart; so do frames and top documents.
      {"||a.test^$image,third-party\n||a.test^$script,first-party\n||a.test^$document",
       {block({{"url-filter", sep}, {"resource-type", {"image"}}, {"load-type", {"third-party"}}}),
        block({{"url-filter", sep}, {"resource-type", {"script"}}, {"load-type", {"first-party"}}}),
        block({{"url-filter", sep},
               {"resource-type", {"document"}},
               {"load-context", {"top-frame"}}})}},
      // Page-wide exceptions share one rule of their sites.
      {"@@||x.test^$document\n@@||y.test^$document",
       {{{"trigger",
          {{"url-filter", kHost + "x\\.test" + kSep},
           {"resource-type", {"document"}},
           {"load-context", {"top-frame"}}}},
         {"action", ignore}},
        {{"trigger", {{"url-filter", ".*"}, {"if-domain", {"*x.test", "*y.test"}}}},
         {"action", ignore}},
        {{"trigger",
          {{"url-filter", kHost + "y\\.test" + kSep},
           {"resource-type", {"document"}},
           {"load-context", {"top-frame"}}}},
         {"action", ignore}}}},
      // An important block and an ordinary one stand on either side of the exceptions.
      {"||a.test^$image,important\n||a.test^$image,domain=x.test",
       {block({{"url-filter", sep}, {"resource-type", {"image"}}, {"if-domain", {"*x.test"}}}),
        block({{"url-filter", sep}, {"resource-type", {"image"}}})}},
      {"x.test##.ad\ny.test##.ad\n##.b\n##.b",
       {hide(".b"), hide(".ad", {{"if-domain", {"*x.test", "*y.test"}}})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    std::vector<json> got;
    for (const ContentRule& r : convert(c.list).rules) {
      if (r.json != kTopDocumentPass) got.push_back(json::parse(r.json));
    }
    EXPECT_EQ(got, c.rules);
  }
}

// The hiding exceptions of the lists: a site they name leaves the rule of that selector; the
// sites that switch hiding off get one exception, after only what they switch off.
TEST(ContentRules, HidingExceptionsFoldIntoTheRulesTheyCancel) {
  struct Case {
    const char* list;
    std::vector<json> rules;
    std::vector<std::string> in_place;  // "p": in place, "h": hiding only, "": neither
  } cases[] = {
      {"##.ad\na.test#@#.ad\nb.test,~c.b.test#@#.ad\nx.*#@#.ad",
       {hide(".ad", {{"unless-domain", {"*a.test", "*b.test"}}})},
       {""}},
      {"~z.test##.ad\na.test#@#.ad",
       {hide(".ad", {{"unless-domain", {"*a.test", "*z.test"}}})},
       {""}},
      {"a.test,b.test##.ad\nb.test#@#.ad", {hide(".ad", {{"if-domain", {"*a.test"}}})}, {""}},
      // The format cannot say "a site but not its subdomain": the site goes.
      {"a.test,b.test##.ad\nsub.a.test#@#.ad", {hide(".ad", {{"if-domain", {"*b.test"}}})}, {""}},
      {"a.test##.ad\nsub.a.test#@#.ad\n##.ad\n#@#.ad\n##.x", {hide(".x")}, {""}},
      {"##.ad\nb.test##.x\n@@||g.test^$generichide\n@@||h.test^$ghide\n##.y",
       {hide(".ad"), hide(".y"), sites_off({"*g.test", "*h.test"}),
        hide(".x", {{"if-domain", {"*b.test"}}})},
       {"", "", "p", ""}},
      {"##.ad\nb.test##.x\n@@||e.test^$elemhide\n@@||x.test/ok$image",
       {hide(".ad"),
        hide(".x", {{"if-domain", {"*b.test"}}}),
        {{"trigger", {{"url-filter", kHost + "x\\.test/ok"}, {"resource-type", {"image"}}}},
         {"action", {{"type", "ignore-previous-rules"}}}},
        sites_off({"*e.test"})},
       {"", "", "", "h"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    Conversion out = convert(c.list);
    ASSERT_EQ(out.rules.size(), c.rules.size());
    for (std::size_t i = 0; i < c.rules.size(); ++i) {
      EXPECT_EQ(json::parse(out.rules[i].json), c.rules[i]);
      EXPECT_EQ(out.rules[i].in_place, c.in_place[i] == "p");
      EXPECT_EQ(out.rules[i].hiding_only, c.in_place[i] == "p" || c.in_place[i] == "h");
    }
    EXPECT_TRUE(out.unconverted.empty()) << out.unconverted.front();
  }
}

TEST(ContentRules, ExceptionsFollowWhatTheyCancelImportantLast) {
  Conversion out = convert(
      "@@||x.test/ok$image\n||imp.test^$important,script\n||x.test^$image\n##.ad\n"
      "||gone.test^$image\n||gone.test^$image,badfilter\n||fr.test/a|\n||doc.test/a|$document");
  ASSERT_TRUE(out.ok);
  std::vector<std::string> order;
  for (const ContentRule& r : out.rules) {
    json rule = json::parse(r.json);
    order.push_back(r.action_type + (r.important ? "!" : "") + " " +
                    rule["trigger"]["url-filter"].get<std::string>());
  }
  EXPECT_EQ(order, (std::vector<std::string>{
                       "block " + kHost + "fr\\.test/a$",
                       "ignore-previous-rules .*",  // the top-document pass
                       "block " + kHost + "x\\.test" + kSep,
                       "block " + kHost + "doc\\.test/a$",
                       "css-display-none .*",
                       "ignore-previous-rules " + kHost + "x\\.test/ok",
                       "block! " + kHost + "imp\\.test" + kSep,
                   }));
}

// For a list that also hides: frames as rules of their own, no top-document pass.
TEST(ContentRules, FramesApartNeedNoPass) {
  FilterSet set(true);
  set.add_list("|https://a.test/x|\n##.ad");
  Conversion out = convert_to_content_rules(set, FramePass::apart);
  std::vector<json> rules;
  for (const ContentRule& r : out.rules) rules.push_back(json::parse(r.json));
  EXPECT_EQ(
      rules,
      (std::vector<json>{
          {{"trigger", {{"url-filter", "^https://a\\.test/x$"}, {"resource-type", kDefaultTypes}}},
           {"action", kBlock}},
          {{"trigger",
            {{"url-filter", "^https://a\\.test/x$"},
             {"resource-type", {"document"}},
             {"load-context", {"child-frame"}}}},
           {"action", kBlock}},
          {{"trigger", {{"url-filter", ".*"}}},
           {"action", {{"type", "css-display-none"}, {"selector", ".ad"}}}},
      }));
}

TEST(ContentRules, NeedsADebugSet) {
  FilterSet set;
  set.add_list("||x.test^");
  EXPECT_FALSE(convert_to_content_rules(set).ok);
}

std::vector<ContentRule> rules(int blocks, int exceptions, int important) {
  std::vector<ContentRule> out;
  auto add = [&](const char* type, bool imp, int n, char tag) {
    for (int i = 0; i < n; ++i) {
      out.push_back({type, imp, "\"" + std::string(1, tag) + std::to_string(i) + "\""});
    }
  };
  add("block", false, blocks, 'b');
  add("ignore-previous-rules", false, exceptions, 'e');
  add("block", true, important, 'i');
  return out;
}

TEST(ContentRules, SplitKeepsEveryListUnderTheLimitEndingWithTheExceptions) {
  struct Case {
    int blocks, exceptions, important;
    std::size_t limit;
    std::vector<std::size_t> sizes;  // empty: no split possible
  } cases[] = {
      {0, 0, 0, 10, {0}},     {5, 0, 0, 10, {5}},           {9, 0, 0, 10, {9}},
      {10, 0, 0, 10, {9, 1}}, {20, 3, 0, 10, {9, 9, 9, 5}}, {7, 3, 4, 10, {9, 8}},
      {0, 3, 0, 10, {3}},     {0, 3, 8, 10, {9, 5}},        {1, 9, 0, 10, {}},
      {0, 10, 0, 10, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.blocks << "/" << c.exceptions << "/" << c.important);
    std::vector<std::string> lists =
        split_rule_lists(rules(c.blocks, c.exceptions, c.important), c.limit);
    std::vector<std::size_t> sizes;
    std::vector<std::string> seen;
    for (const std::string& text : lists) {
      json list = json::parse(text);
      sizes.push_back(list.size());
      EXPECT_LT(list.size(), c.limit);
      // Ordinary rules, then every exception, then only important rules.
      std::size_t k = 0;
      while (k < list.size() && list[k].get<std::string>()[0] == 'b') seen.push_back(list[k++]);
      for (int e = 0; e < c.exceptions; ++e, ++k) {
        ASSERT_LT(k, list.size());
        EXPECT_EQ(list[k], "e" + std::to_string(e));
      }
      for (; k < list.size(); ++k) {
        EXPECT_EQ(list[k].get<std::string>()[0], 'i');
        seen.push_back(list[k]);
      }
    }
    EXPECT_EQ(sizes, c.sizes);
    if (!lists.empty()) {
      EXPECT_EQ(seen.size(), static_cast<std::size_t>(c.blocks + c.important));
    }
  }
}

// An in-place exception follows, in each list, the rules it cancels and precedes the others.
TEST(ContentRules, SplitKeepsAnInPlaceExceptionBetweenTheRulesAroundIt) {
  std::vector<ContentRule> group = rules(5, 0, 0);
  group.push_back({"ignore-previous-rules", false, "\"p\"", true, true});
  for (int i = 5; i < 10; ++i) group.push_back({"block", false, "\"b" + std::to_string(i) + "\""});
  group.push_back({"ignore-previous-rules", false, "\"e\""});
  std::vector<std::string> lists = split_rule_lists(group, 5);
  EXPECT_EQ(lists, (std::vector<std::string>{R"(["b0","b1","p","e"])", R"(["b2","b3","p","e"])",
                                             R"(["b4","p","b5","e"])", R"(["b6","b7","e"])",
                                             R"(["b8","b9","e"])"}));
}

TEST(ContentRules, RulesJson) {
  EXPECT_EQ(rules_json({}), "[]");
  EXPECT_EQ(rules_json(rules(2, 1, 0)), R"(["b0","b1","e0"])");
}

}  // namespace
}  // namespace qm::shields::filters
