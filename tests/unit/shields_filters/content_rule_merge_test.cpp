// Merged content rules block and hide exactly what the unmerged ones do: both conversions of the
// same lists, read by a rule evaluator (rule_evaluator.h), give every load of a table the same
// verdict, while the merged lists hold far fewer rules. An evaluator of the rules themselves,
// rather than the engine's checks, is the reference: the conversion already differs from the
// engine where the format cannot say a filter, and only the merge is under test here.

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "rule_evaluator.h"
#include "shields/filters/content_rules.h"
#include "shields/filters/filter_engine.h"

namespace qm::shields::filters {
namespace {

using testing::Load;
using testing::RuleEvaluator;
using testing::Verdict;

const char* const kTypes[] = {"document",  "image", "style-sheet", "script", "font",        "fetch",
                              "websocket", "other", "ping",        "media",  "svg-document"};

// The two groups as the program compiles them: the blocks with their exceptions, and the hiding
// rules with the exceptions that cancel hiding.
struct Groups {
  std::string network, cosmetic;
  std::size_t rules = 0;
};

Groups groups(const std::vector<std::string>& lists, Merge merge) {
  FilterSet set(true);
  for (const std::string& text : lists) set.add_list(text);
  const Conversion out = convert_to_content_rules(set, FramePass::merged, merge);
  std::vector<ContentRule> network, cosmetic;
  for (const ContentRule& r : out.rules) {
    if (r.action_type != "css-display-none" && !r.hiding_only) network.push_back(r);
    if (r.action_type == "css-display-none" ||
        (r.action_type == "ignore-previous-rules" && (r.hiding_only || !r.in_place))) {
      cosmetic.push_back(r);
    }
  }
  return {rules_json(network), rules_json(cosmetic), out.rules.size()};
}

std::string registrable(const std::string& host) {
  const auto last = host.rfind('.');
  if (last == std::string::npos || last == 0) return host;
  const auto second = host.rfind('.', last - 1);
  return second == std::string::npos ? host : host.substr(second + 1);
}

Load load_of(const std::string& host, const std::string& path, const std::string& page,
             const char* type, bool top_frame) {
  return {"https://" + host + path, page, type, top_frame, registrable(host) != registrable(page)};
}

std::string describe(const Load& l) {
  return l.url + " on " + l.page_host + " as " + l.type + (l.top_frame ? " (top)" : " (frame)");
}

std::string describe(const Verdict& v) {
  std::string out = v.blocked ? "blocked" : "loaded";
  for (const std::string& s : v.hidden) out += " " + s;
  return out;
}

// Every load gets one verdict from both, network and hiding alike; the count of loads each
// verdict was seen for, so that a table that blocks nothing fails.
std::size_t expect_same_verdicts(const Groups& merged, const Groups& unmerged,
                                 const std::vector<Load>& loads) {
  const RuleEvaluator net_a(merged.network), net_b(unmerged.network);
  const RuleEvaluator hide_a(merged.cosmetic), hide_b(unmerged.cosmetic);
  std::size_t blocked = 0, differing = 0;
  for (const Load& load : loads) {
    const Verdict a = net_a.check(load), b = net_b.check(load);
    blocked += b.blocked;
    if (a.blocked != b.blocked && ++differing < 20) {
      ADD_FAILURE() << describe(load) << ": merged " << describe(a) << ", unmerged " << describe(b);
    }
    if (load.type == std::string("document") && load.top_frame) {
      const Verdict ha = hide_a.check(load), hb = hide_b.check(load);
      if (ha.hidden != hb.hidden && ++differing < 20) {
        ADD_FAILURE() << describe(load) << ": merged hides " << describe(ha) << ", unmerged "
                      << describe(hb);
      }
    }
  }
  EXPECT_EQ(differing, 0u);
  return blocked;
}

// Each merge and drop the conversion makes, with loads on every site, type and frame around it.
TEST(ContentRuleMerge, EveryMergeKeepsTheVerdictsOfTheRulesItReplaces) {
  const std::string list =
      // Sites united; one rule without sites covers those with.
      "||ads.test^$image,domain=a.test\n||ads.test^$image,domain=b.test|sub.c.test\n"
      "||ads.test^$script,domain=c.test\n||ads.test^$script,domain=sub.c.test\n"
      "||wide.test^$image\n||wide.test^$image,domain=a.test\n||wide.test^$image,domain=~b.test\n"
      // Excluded sites intersected; an excluded site of one rule that the other blocks on.
      "||ex.test^$script,domain=~a.test|~b.test\n||ex.test^$script,domain=~b.test|~c.test\n"
      "||ex2.test^$image,domain=~a.test\n||ex2.test^$image,domain=~sub.a.test\n"
      "||ex3.test^$image,domain=~a.test\n||ex3.test^$image,domain=a.test\n"
      "||ex4.test^$image,domain=~a.test\n||ex4.test^$image,domain=sub.a.test|b.test\n"
      // Types and parties united; frames and top documents apart.
      "||ty.test^$image\n||ty.test^$script\n||ty.test^$xhr,websocket,other,object\n"
      "||ty.test^$subdocument\n||doc.test^$document\n||doc.test^$image\n"
      "||pa.test^$third-party\n||pa.test^$first-party\n||pb.test^$image,third-party\n"
      "||pb.test^$script,first-party\n"
      // Paths, anchors and separators.
      "/banner/ad.\n/banner/ad.$image,domain=a.test\n||cdn.test/ads/*.js^\n|https://x.test/p|\n"
      "||ads.test/path^$image\n"
      // Exceptions merged among themselves, and the blocks they cancel.
      "||ads.test^$image,domain=d.test\n@@||ads.test/ok^$image,domain=d.test\n"
      "@@||ads.test/ok^$image,domain=e.test\n@@||ads.test/ok^$script\n"
      "@@||a.test^$document\n@@||sub.b.test^$document\n||imp.test^$important\n"
      "@@||imp.test^\n||imp.test^$image,important,domain=a.test\n"
      // Hiding: sites united, exceptions folded in, generic hiding switched off.
      "a.test##.ad\nb.test##.ad\nsub.a.test##.ad\n##.banner\nc.test#@#.banner\n##.banner\n"
      "a.test,d.test##.x\nb.test##.x\n@@||d.test^$generichide\n@@||e.test^$elemhide\n";
  const Groups merged = groups({list}, Merge::on);
  const Groups unmerged = groups({list}, Merge::off);
  EXPECT_LT(merged.rules * 10, unmerged.rules * 7) << merged.rules << " of " << unmerged.rules;

  const char* hosts[] = {"ads.test", "sub.ads.test", "wide.test", "ex.test",  "ex2.test",
                         "ex3.test", "ex4.test",     "ty.test",   "doc.test", "pa.test",
                         "pb.test",  "cdn.test",     "x.test",    "imp.test", "other.test"};
  const char* paths[] = {"/",  "/ok/1", "/path/x",        "/ads/a.js", "/ads/a.js?x",
                         "/p", "/p/q",  "/banner/ad.gif", ":8080/"};
  const char* pages[] = {"a.test",     "sub.a.test", "b.test",  "sub.b.test",
                         "c.test",     "sub.c.test", "d.test",  "e.test",
                         "other.test", "ads.test",   "pa.test", "sub.pa.test"};
  std::vector<Load> loads;
  for (const char* host : hosts) {
    for (const char* path : paths) {
      for (const char* page : pages) {
        for (const char* type : kTypes) {
          for (bool top : {true, false}) {
            loads.push_back(load_of(host, path, page, type, top));
          }
        }
      }
    }
  }
  EXPECT_GT(expect_same_verdicts(merged, unmerged, loads), loads.size() / 10);
}

std::string read(const char* path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// EasyList and EasyPrivacy: loads to the hosts their rules name, from the sites their rules
// name and others, of every type.
TEST(ContentRuleMerge, ThePackagedListsKeepTheirVerdictsWithFarFewerRules) {
  const std::string dir =
      "/usr/share/chromium/extensions/ublock-origin/assets/thirdparties/easylist/";
  const std::vector<std::string> lists = {read((dir + "easylist.txt").c_str()),
                                          read((dir + "easyprivacy.txt").c_str())};
  ASSERT_GT(lists[0].size(), 100000u);
  const Groups merged = groups(lists, Merge::on);
  const Groups unmerged = groups(lists, Merge::off);
  std::cout << unmerged.rules << " rules unmerged, " << merged.rules << " merged\n";
  // About 58%: the blocks lose their end-of-URL twins and merge by sites and types; what is
  // left is mostly one rule per distinct url-filter and per hiding selector.
  EXPECT_LT(merged.rules * 10, unmerged.rules * 6);

  // Hosts and sites out of the unmerged rules' triggers.
  const nlohmann::json rules = nlohmann::json::parse(unmerged.network);
  const std::string host_start = "^[^:]+://+([^:/]+\\.)?";
  std::vector<std::string> hosts, sites = {"news.example", "www.example.org"};
  for (const auto& r : rules) {
    const auto& t = r["trigger"];
    const std::string filter = t["url-filter"];
    if (filter.starts_with(host_start)) {
      std::string host;
      for (std::size_t i = host_start.size(); i < filter.size(); ++i) {
        if (filter[i] == '\\') continue;
        if (!std::isalnum(static_cast<unsigned char>(filter[i])) && filter[i] != '.' &&
            filter[i] != '-') {
          break;
        }
        host += filter[i];
      }
      if (!host.empty()) hosts.push_back(host);
    }
    for (const char* key : {"if-domain", "unless-domain"}) {
      if (!t.contains(key)) continue;
      for (const auto& d : t[key]) sites.push_back(d.get<std::string>().substr(1));
    }
  }
  ASSERT_GT(hosts.size(), 10000u);
  std::mt19937 rng(20261217);
  const char* paths[] = {"/", "/ads/banner.js", "/pixel.gif?id=1", "/api/track", "/x/y.css"};
  std::vector<Load> loads;
  for (int i = 0; i < 2000; ++i) {
    const std::string& host = hosts[rng() % hosts.size()];
    const std::string& site = sites[rng() % sites.size()];
    const std::string page = i % 3 == 0 ? host : i % 3 == 1 ? site : "www." + site;
    const std::string full = i % 4 == 0 ? "cdn." + host : host;
    loads.push_back(load_of(full, paths[rng() % std::size(paths)], page,
                            kTypes[rng() % std::size(kTypes)], rng() % 4 != 0));
  }
  EXPECT_GT(expect_same_verdicts(merged, unmerged, loads), loads.size() / 10);
}

}  // namespace
}  // namespace qm::shields::filters
