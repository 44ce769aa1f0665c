// The real lists of the Debian package webext-ublock-origin-chromium (installed by the set-up
// script): every line gets a class, almost every filter is understood, the engines answer for
// well-known ad hosts, sampled parameter-removal filters rewrite, and the conversion gives rules.

#include <gtest/gtest.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine_fixture.h"
#include "shields/filters/content_rules.h"
#include "util/read_file.h"

namespace qm::shields::filters {
namespace {

const std::string kAssets = "/usr/share/chromium/extensions/ublock-origin/assets/";
const std::string kEasyList = kAssets + "thirdparties/easylist/easylist.txt";
const std::string kEasyPrivacy = kAssets + "thirdparties/easylist/easyprivacy.txt";
const std::string kUbo = kAssets + "ublock/";

std::string read(const std::string& path) {
  auto text = util::read_file(path);
  EXPECT_TRUE(text) << path << ": " << (text ? "" : text.error());
  return text ? *text : std::string();
}

std::size_t count_lines(const std::string& text) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < text.size(); ++n) {
    std::size_t end = text.find('\n', at);
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return n;
}

TEST(PackageLists, EveryLineParses) {
  struct Case {
    std::string file;
    std::uint8_t permission;
    double max_unsupported;  // share of the filter lines
    double min_converted;    // rules for each understood filter
  } cases[] = {
      {kEasyList, 0, 0.01, 0.8},
      {kEasyPrivacy, 0, 0.01, 0.8},
      {kUbo + "filters.min.txt", 1, 0.02, 0.3},
      {kUbo + "badware.min.txt", 1, 0.02, 0.5},
      {kUbo + "privacy.min.txt", 1, 0.02, 0.3},
      {kUbo + "unbreak.min.txt", 1, 0.02, 0.3},
      {kUbo + "quick-fixes.min.txt", 1, 0.05, 0.05},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string text = read(c.file);
    FilterSet set(true);
    ListMetadata meta = set.add_list(text, c.permission);
    EXPECT_EQ(meta.lines, count_lines(text));
    EXPECT_EQ(
        meta.network + meta.cosmetic + meta.comments + meta.skipped + meta.other + meta.unsupported,
        meta.lines);
    std::size_t filters = meta.network + meta.cosmetic + meta.other + meta.unsupported;
    EXPECT_GT(meta.network + meta.cosmetic, filters / 2);
    EXPECT_LE(meta.unsupported, c.max_unsupported * filters)
        << meta.unsupported << " of " << filters;
    Conversion out = convert_to_content_rules(set);
    EXPECT_TRUE(out.ok);
    EXPECT_GE(out.rules.size(), c.min_converted * (meta.network + meta.cosmetic))
        << out.rules.size() << " rules, " << out.unconverted.size() << " unconverted";
    std::cout << c.file << ": " << meta.lines << " lines, " << meta.network << " network, "
              << meta.cosmetic << " cosmetic, " << meta.other << " other, " << meta.unsupported
              << " unsupported, " << meta.skipped << " skipped; " << out.rules.size() << " rules, "
              << out.unconverted.size() << " unconverted\n";
    for (const ContentRule& rule : out.rules) {
      ASSERT_TRUE(nlohmann::json::accept(rule.json)) << rule.json;
    }
    std::vector<std::string> lists = split_rule_lists(out.rules);
    EXPECT_FALSE(lists.empty());
  }
}

TEST(PackageLists, EasyListAndEasyPrivacyBlock) {
  FilterSet set;
  set.add_list(read(kEasyList));
  set.add_list(read(kEasyPrivacy));
  Engine engine(std::move(set));
  // Every check looks at a few filters only: all but a handful are filed under a key.
  Engine::IndexStats stats = engine.index_stats();
  std::cout << stats.filters << " filters, " << stats.unindexed << " unindexed, largest bucket "
            << stats.largest_bucket << "\n";
  EXPECT_GT(stats.filters, 50000u);
  EXPECT_LT(stats.unindexed, 50u);
  EXPECT_LT(stats.largest_bucket, 200u);
  struct Case {
    const char* url;
    const char* type;
    bool matched;
  } cases[] = {
      {"https://pagead2.googlesyndication.com/pagead/js/adsbygoogle.js", "script", true},
      {"https://www.google-analytics.com/analytics.js", "script", true},
      {"https://www.googletagmanager.com/gtm.js?id=GTM-1", "script", true},
      {"https://www.example.com/index.html", "document", false},
      {"https://www.example.com/images/logo.png", "image", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::check(engine, c.url, "https://news.example.org/", c.type).matched, c.matched)
        << c.url;
  }
}

// A set without debug data reads only the kind of a cosmetic line, and a debug set hands its
// network filters to an engine from among the others: both count every line alike, and their
// engines answer alike for requests to the hosts the list names.
TEST(PackageLists, DebugAndPlainSetsAgree) {
  for (const std::string& file : {kEasyList, kUbo + "filters.min.txt"}) {
    SCOPED_TRACE(file);
    const std::string text = read(file);
    FilterSet plain;
    FilterSet debug(true);
    const ListMetadata a = plain.add_list(text, 1);
    const ListMetadata b = debug.add_list(text, 1);
    EXPECT_EQ(std::tie(a.lines, a.network, a.cosmetic, a.comments, a.skipped, a.other,
                       a.unsupported, a.title),
              std::tie(b.lines, b.network, b.cosmetic, b.comments, b.skipped, b.other,
                       b.unsupported, b.title));
    const Engine from_plain(std::move(plain));
    const Engine from_debug(std::move(debug));
    EXPECT_EQ(from_plain.index_stats().filters, from_debug.index_stats().filters);
    std::size_t checked = 0;
    std::size_t blocked = 0;
    for (std::size_t at = text.find("\n||"); at != std::string::npos && checked < 400;
         at = text.find("\n||", at + 1)) {
      const std::size_t end = text.find_first_of("^$/*\n", at + 3);
      const std::string host = text.substr(at + 3, end - at - 3);
      if (host.empty()) continue;
      for (const char* type : {"script", "image", "subdocument"}) {
        const std::string url = "https://" + host + "/ads/banner.js?utm_source=x&id=1";
        const CheckResult x = testing::check(from_plain, url, "https://news.example/", type);
        const CheckResult y = testing::check(from_debug, url, "https://news.example/", type);
        EXPECT_EQ(std::tie(x.matched, x.important, x.exception, x.redirect, x.rewritten_url),
                  std::tie(y.matched, y.important, y.exception, y.redirect, y.rewritten_url))
            << url << " " << type;
        blocked += x.matched;
      }
      ++checked;
    }
    EXPECT_EQ(checked, 400u);
    EXPECT_GT(blocked, 100u);
  }
}

// Filters "||host^$removeparam=name" (with at most a document type option) rewrite a URL on that
// host that carries the parameter and one other.
TEST(PackageLists, SampledRemoveParamFiltersRewrite) {
  std::string text = read(kUbo + "privacy.min.txt");
  FilterSet set;
  set.add_list(text, 1);
  Engine engine(std::move(set));
  std::size_t sampled = 0;
  std::size_t at = 0;
  while (at < text.size() && sampled < 40) {
    std::size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    if (!line.starts_with("||")) continue;
    std::size_t caret = line.find("^$");
    if (caret == std::string::npos) continue;
    std::string host = line.substr(2, caret - 2);
    std::string options = line.substr(caret + 2);
    for (const char* type_option : {"doc,", "document,"}) {
      if (options.starts_with(type_option)) options.erase(0, std::strlen(type_option));
    }
    if (!options.starts_with("removeparam=")) continue;
    std::string name = options.substr(12);
    if (name.empty() || name.find_first_of(",/~|*^$=&") != std::string::npos ||
        host.find_first_of("*/|^~") != std::string::npos) {
      continue;
    }
    std::string url = "https://" + host + "/page?" + name + "=1&qmkeep=2";
    CheckResult r = testing::check(engine, url, url, "document");
    EXPECT_EQ(r.rewritten_url, "https://" + host + "/page?qmkeep=2") << line;
    ++sampled;
  }
  EXPECT_GE(sampled, 10u);
}

// The privacy engine as the browser builds it: its generic parameter-removal filters are filed
// under the parameter's name, so a check looks at none of them for a URL without it.
TEST(PackageLists, PrivacyListsIndexTheirParameterRemoval) {
  FilterSet set;
  set.add_list(read(kEasyPrivacy));
  set.add_list(read(kUbo + "privacy.min.txt"), 1);
  Engine engine(std::move(set));
  EXPECT_LT(engine.index_stats().unindexed, 50u);
  struct Case {
    const char* url;
    std::optional<std::string> rewritten;
  } cases[] = {
      {"https://shop.example/p?gclid=1&x=2&fbclid=3", "https://shop.example/p?x=2"},
      {"https://shop.example/p?x=2", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::check(engine, c.url, c.url, "document").rewritten_url, c.rewritten) << c.url;
  }
}

}  // namespace
}  // namespace qm::shields::filters
