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

TEST(ContentRules, Shapes) {
  struct Case {
    const char* filter;
    std::vector<json> rules;  // empty: unconverted
  } cases[] = {
      {"||ads.test^",
       {{{"trigger",
          {{"url-filter", kHost + "ads\\.test" + kSep}, {"resource-type", kDefaultTypes}}},
         {"action", {{"type", "block"}}}},
        {{"trigger", {{"url-filter", kHost + "ads\\.test$"}, {"resource-type", kDefaultTypes}}},
         {"action", {{"type", "block"}}}}}},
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
           {"resource-type", kDefaultTypes},
           {"unless-domain", {"*a.test"}}}},
         {"action", {{"type", "block"}}}}}},
      {"||x.test/p$document",
       {{{"trigger",
          {{"url-filter", kHost + "x\\.test/p"},
           {"resource-type", {"document"}},
           {"load-context", {"top-frame"}}}},
         {"action", {{"type", "block"}}}}}},
      {"||x.test/p$subdocument",
       {{{"trigger",
          {{"url-filter", kHost + "x\\.test/p"},
           {"resource-type", {"document"}},
           {"load-context", {"child-frame"}}}},
         {"action", {{"type", "block"}}}}}},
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
        {{"trigger",
          {{"url-filter", kHost + "x\\.test$"},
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
         {"action", {{"type", "ignore-previous-rules"}}}},
        {{"trigger",
          {{"url-filter", kHost + "x\\.test$"},
           {"resource-type", {"document"}},
           {"load-context", {"top-frame"}},
           {"if-domain", {"*a.test"}}}},
         {"action", {{"type", "ignore-previous-rules"}}}}}},
      // A hosts-file line blocks the name as `||name^` does.
      {"0.0.0.0 ads.test",
       {{{"trigger",
          {{"url-filter", kHost + "ads\\.test" + kSep}, {"resource-type", kDefaultTypes}}},
         {"action", {{"type", "block"}}}},
        {{"trigger", {{"url-filter", kHost + "ads\\.test$"}, {"resource-type", kDefaultTypes}}},
         {"action", {{"type", "block"}}}}}},
      // What the format cannot say.
      {"x.test##.ad:has-text(Sponsored)", {}},
      {"x.test#?#.ad", {}},
      {"x.test#@#.ad", {}},
      {"x.test##+js(noeval)", {}},
      {"x.test##^script:has-text(ad)", {}},
      {"google.*##.ad", {}},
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

TEST(ContentRules, ExceptionsFollowWhatTheyCancelImportantLast) {
  Conversion out = convert(
      "@@||x.test/ok$image\n||imp.test^$important,script\n||x.test^$image\n##.ad\n"
      "||gone.test^$image\n||gone.test^$image,badfilter");
  ASSERT_TRUE(out.ok);
  std::vector<std::string> order;
  for (const ContentRule& r : out.rules) {
    json rule = json::parse(r.json);
    order.push_back(r.action_type + (r.important ? "!" : "") + " " +
                    rule["trigger"]["url-filter"].get<std::string>());
  }
  EXPECT_EQ(order, (std::vector<std::string>{
                       "block " + kHost + "x\\.test" + kSep,
                       "block " + kHost + "x\\.test$",
                       "css-display-none .*",
                       "ignore-previous-rules " + kHost + "x\\.test/ok",
                       "block! " + kHost + "imp\\.test" + kSep,
                       "block! " + kHost + "imp\\.test$",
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

TEST(ContentRules, RulesJson) {
  EXPECT_EQ(rules_json({}), "[]");
  EXPECT_EQ(rules_json(rules(2, 1, 0)), R"(["b0","b1","e0"])");
}

}  // namespace
}  // namespace qm::shields::filters
