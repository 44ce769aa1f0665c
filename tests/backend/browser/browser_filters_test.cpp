// Content-blocking lists on the real engine: compiled into a store folder, loaded from there
// again, and set on a view, where they block requests and hide elements.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "browser_test_support.h"
#include "shields/content_blocking/compiled_rules.h"
#include "shields/filters/filter_engine.h"
#include "shields/lists/engine_set.h"
#include "support/test_files.h"

namespace qm::platform::gtk::testing {
namespace {

using qm::testing::TestHttpServer;
using qm::testing::TestRequest;
using qm::testing::TestResponse;

constexpr char kRules[] = R"([
  {"trigger": {"url-filter": "blocked\\.svg"}, "action": {"type": "block"}},
  {"trigger": {"url-filter": ".*"}, "action": {"type": "css-display-none", "selector": ".ad"}}
])";

// Runs one store call to its end; the filter, or the error text.
util::Result<std::shared_ptr<ContentFilter>> wait_for(
    const std::function<void(ContentFilterDone)>& call) {
  std::optional<util::Result<std::shared_ptr<ContentFilter>>> out;
  call([&](util::Result<std::shared_ptr<ContentFilter>> r) { out.emplace(std::move(r)); });
  if (!run_until([&] { return out.has_value(); }, std::chrono::seconds(60))) {
    return util::fail("no answer");
  }
  return std::move(*out);
}

TEST(GtkBrowserFilters, ACompiledListIsKeptLoadedAgainAndRemoved) {
  qm::testing::TempDir dir;
  auto store = platform().web.open_filter_store((dir.path() / "filters").string());
  auto bad = wait_for([&](ContentFilterDone d) { store->compile("bad", "[{\"x\": 1}]", d); });
  EXPECT_FALSE(bad.ok());
  auto made = wait_for([&](ContentFilterDone d) { store->compile("std-1", kRules, d); });
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ((*made)->id(), "std-1");

  // Another store on the same folder, as after a restart.
  auto again = platform().web.open_filter_store((dir.path() / "filters").string());
  auto loaded = wait_for([&](ContentFilterDone d) { again->load("std-1", d); });
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  std::optional<std::vector<std::string>> ids;
  again->identifiers([&](std::vector<std::string> v) { ids = std::move(v); });
  ASSERT_TRUE(run_until([&] { return ids.has_value(); }));
  EXPECT_EQ(*ids, (std::vector<std::string>{"std-1"}));
  std::optional<bool> removed;
  again->remove("std-1", [&](bool ok) { removed = ok; });
  ASSERT_TRUE(run_until([&] { return removed.has_value(); }));
  EXPECT_TRUE(*removed);
  EXPECT_FALSE(wait_for([&](ContentFilterDone d) { again->load("std-1", d); }).ok());
}

// The names of this process's children, zombies too, from /proc.
std::vector<std::string> child_names() {
  std::vector<std::string> out;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream children(task.path() / "children");
    for (int pid = 0; children >> pid;) {
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string name;
      std::getline(comm, name);
      out.push_back(name);
    }
  }
  return out;
}

// The engine reads a list's rules on the thread that asks for the compile: the compile goes to a
// process of its own, so that this one's loop never waits for it, and the list still comes back.
TEST(GtkBrowserFilters, AListCompilesInAProcessOfItsOwn) {
  qm::testing::TempDir dir;
  auto store = platform().web.open_filter_store((dir.path() / "filters").string());
  std::optional<util::Result<std::shared_ptr<ContentFilter>>> out;
  store->compile("apart", kRules, [&](util::Result<std::shared_ptr<ContentFilter>> r) {
    out.emplace(std::move(r));
  });
  // Not yet reaped: the loop has not run since.
  const auto names = child_names();
  // The kernel keeps 15 bytes of a process name.
  EXPECT_NE(std::find(names.begin(), names.end(), "quillmark-filte"), names.end());
  ASSERT_TRUE(run_until([&] { return out.has_value(); }, std::chrono::seconds(60)));
  ASSERT_TRUE(out->ok()) << out->error();
  EXPECT_EQ((**out)->id(), "apart");
}

TEST(GtkBrowserFilters, AViewWithTheListBlocksAndHidesAndWithoutItDoesNot) {
  const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"/>)";
  TestHttpServer images([&](const TestRequest&) {
    return TestResponse{.headers = {{"Content-Type", "image/svg+xml"}}, .body = svg};
  });
  const std::string page = "<div class=ad>ad</div><img id=ok src='" + images.url("/fine.svg") +
                           "'><img id=no src='" + images.url("/blocked.svg") + "'>";
  TestHttpServer pages([&](const TestRequest&) { return html_page(page); });

  qm::testing::TempDir dir;
  auto store = platform().web.open_filter_store((dir.path() / "filters").string());
  auto filter = wait_for([&](ContentFilterDone d) { store->compile("std-1", kRules, d); });
  ASSERT_TRUE(filter.ok()) << filter.error();

  auto* win = platform().windows.create_window({.label = "filters", .size = {400, 300}});
  ASSERT_NE(win, nullptr);
  auto* view = win->add_web_view({.label = "filters-tab"});
  view->set_content_filters({*filter});
  ASSERT_TRUE(load(*view, pages.url("/a.html")));
  const auto loaded = [&](const char* id) {
    return eval_json(*view, std::string("document.getElementById('") + id +
                                "').complete && document.getElementById('" + id +
                                "').naturalWidth");
  };
  ASSERT_TRUE(run_until([&] { return loaded("ok") == "8"; }));
  EXPECT_EQ(loaded("no"), "0");
  EXPECT_EQ(eval_json(*view, "getComputedStyle(document.querySelector('.ad')).display"),
            "\"none\"");
  EXPECT_TRUE(images.requests("/blocked.svg").empty());

  view->set_content_filters({});
  ASSERT_TRUE(load(*view, pages.url("/b.html")));
  EXPECT_TRUE(run_until([&] { return loaded("no") == "8"; }));
  EXPECT_EQ(images.requests("/blocked.svg").size(), 1u);
  EXPECT_EQ(eval_json(*view, "getComputedStyle(document.querySelector('.ad')).display"),
            "\"block\"");
  win->destroy();
}

// A page-wide exception as our engine converts it: the store takes it with the other rules, and
// on a page of its site nothing is blocked.
TEST(GtkBrowserFilters, APageWideExceptionLetsEveryLoadOfItsPagesThrough) {
  const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"/>)";
  TestHttpServer images([&](const TestRequest&) {
    return TestResponse{.headers = {{"Content-Type", "image/svg+xml"}}, .body = svg};
  });
  const std::string page = "<img id=img src='" + images.url("/banner.svg") + "'>";
  TestHttpServer pages([&](const TestRequest&) { return html_page(page); });
  qm::testing::TempDir dir;
  auto store = platform().web.open_filter_store((dir.path() / "filters").string());
  auto* win = platform().windows.create_window({.label = "filters", .size = {400, 300}});
  ASSERT_NE(win, nullptr);
  auto* view = win->add_web_view({.label = "filters-tab"});

  struct Case {
    const char* list;
    const char* width;  // of the image: 0 when blocked
  } cases[] = {
      {"||127.0.0.1^$image\n##.x\n||other.test^$domain=a.test\n", "0"},
      {"||127.0.0.1^$image\n##.x\n||other.test^$domain=a.test\n@@||localhost^$document\n", "8"},
      {"||127.0.0.1^$image\n@@||elsewhere.test^$document\n", "0"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    shields::filters::FilterSet set(true);
    set.add_list(c.list);
    const auto rules =
        shields::filters::rules_json(shields::filters::convert_to_content_rules(set).rules);
    const std::string id = "page-" + std::to_string(n++);
    auto filter = wait_for([&](ContentFilterDone d) { store->compile(id, rules, d); });
    ASSERT_TRUE(filter.ok()) << filter.error() << "\n" << rules;
    view->set_content_filters({*filter});
    ASSERT_TRUE(load(*view, pages.url("/" + id + ".html", "localhost")));
    EXPECT_EQ(wait_for_json(*view,
                            "(function(){var i=document.getElementById('img');"
                            "return i&&i.complete?String(i.naturalWidth):'';})()",
                            std::string("\"") + c.width + "\""),
              std::string("\"") + c.width + "\"");
  }
  win->destroy();
}

// The Debian package's EasyList and EasyPrivacy, converted by our engine, are lists the engine's
// store takes: compiled (split where a group is over its limit), then loaded from the cache.
TEST(GtkBrowserFilters, ThePackagedListsConvertIntoListsTheStoreCompilesAndLoads) {
  const std::filesystem::path assets =
      "/usr/share/chromium/extensions/ublock-origin/assets/thirdparties/easylist";
  qm::testing::TempDir dir;
  for (const char* name : {"easylist.txt", "easyprivacy.txt"})
    std::filesystem::copy_file(assets / name, dir.path() / name);
  const auto started = std::chrono::steady_clock::now();
  const shields::ContentRules rules = shields::build_content_rules(dir.path(), "pkg");
  const auto converted = std::chrono::steady_clock::now();
  const auto count = [](const std::string& text) {
    std::size_t n = 0;
    for (auto at = text.find("\"trigger\""); at != std::string::npos;
         at = text.find("\"trigger\"", at + 1))
      ++n;
    return n;
  };
  const std::size_t network = count(rules.network), cosmetic = count(rules.cosmetic);
  ASSERT_GT(network, 10000u);
  ASSERT_GT(cosmetic, 10000u);

  auto store = std::shared_ptr<ContentFilterStore>(
      platform().web.open_filter_store((dir.path() / "filters").string()));
  const auto prepare = [&](shields::ContentFilterCache& cache) {
    std::optional<shields::CompiledRules> out;
    cache.prepare(rules, [&](shields::CompiledRules r) { out = std::move(r); });
    EXPECT_TRUE(run_until([&] { return out.has_value(); }, std::chrono::seconds(280)));
    return out.value_or(shields::CompiledRules{});
  };
  shields::ContentFilterCache cache(store, "9.9.9");
  const shields::CompiledRules compiled = prepare(cache);
  const auto compiled_at = std::chrono::steady_clock::now();
  ASSERT_FALSE(compiled.network.empty()) << "the store refused the network rules";
  EXPECT_EQ(compiled.cosmetic.size(), 1u);
  shields::ContentFilterCache again(store, "9.9.9");
  const shields::CompiledRules loaded = prepare(again);
  const auto loaded_at = std::chrono::steady_clock::now();
  EXPECT_EQ(loaded.network.size(), compiled.network.size());
  EXPECT_EQ(loaded.cosmetic.size(), 1u);

  using ms = std::chrono::milliseconds;
  const auto span = [](auto from, auto to) {
    return std::chrono::duration_cast<ms>(to - from).count();
  };
  std::cout << "network " << network << " rules in " << compiled.network.size()
            << " lists, cosmetic " << cosmetic << "; converted in " << span(started, converted)
            << " ms, compiled in " << span(converted, compiled_at) << " ms, loaded in "
            << span(compiled_at, loaded_at) << " ms\n";
}

// Lists converted as the program converts them (the network and cosmetic groups, each compiled
// by the store): an ad host's frames, excluded types, the lists' hiding exceptions.
TEST(GtkBrowserFilters, ConvertedListsBlockAdFramesLetExcludedTypesThroughAndKeepExceptions) {
  const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"/>)";
  // The ad host, 127.0.0.1; the page is on localhost.
  TestHttpServer ads([&](const TestRequest& r) {
    if (r.target.ends_with(".svg")) {
      return TestResponse{.headers = {{"Content-Type", "image/svg+xml"}}, .body = svg};
    }
    return TestResponse{
        .headers = {{"Content-Type", "text/html"}, {"Access-Control-Allow-Origin", "*"}},
        .body = "ad"};
  });
  std::string page;
  TestHttpServer pages([&](const TestRequest&) { return html_page(page); });

  qm::testing::TempDir dir;
  auto store = platform().web.open_filter_store((dir.path() / "filters").string());
  auto* win = platform().windows.create_window({.label = "filters", .size = {400, 300}});
  ASSERT_NE(win, nullptr);
  auto* view = win->add_web_view({.label = "filters-tab"});

  struct Case {
    const char* list;
    const char* loads;  // image, request, frame: 1 loaded, 0 blocked
    const char* shown;  // .ad, .spec, .has: 1 shown, 0 hidden
  } cases[] = {
      {"", "111", "111"},
      // No type option: the ad host's frame is blocked with its image and requests.
      {"||127.0.0.1^\n", "000", "111"},
      {"||127.0.0.1^$~xmlhttprequest\n", "010", "111"},
      {"||127.0.0.1^$xmlhttprequest\n", "101", "111"},
      {"##.ad\nlocalhost,example.*##.spec\nlocalhost##div:has(> .inner)\n", "111", "000"},
      {"##.ad\nlocalhost##.spec\n@@||localhost^$generichide\n", "111", "101"},
      {"##.ad\nlocalhost##.spec\nlocalhost#@#.ad\n", "111", "101"},
      {"##.ad\nlocalhost##.spec\n@@||localhost^$elemhide\n||127.0.0.1^$image\n", "011", "111"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    const std::string id = std::to_string(n++);
    const std::filesystem::path lists = dir.path() / ("set-" + id);
    std::filesystem::create_directories(lists);
    std::ofstream(lists / "easylist.txt") << c.list;
    const shields::ContentRules rules = shields::build_content_rules(lists, id);
    // Both groups, as a tab at the standard level has them; the store refuses an empty list.
    std::vector<std::shared_ptr<ContentFilter>> filters;
    for (const std::string* group : {&rules.network, &rules.cosmetic}) {
      if (*group == "[]") continue;
      auto made = wait_for([&](ContentFilterDone d) {
        store->compile(id + "-" + std::to_string(filters.size()), *group, d);
      });
      ASSERT_TRUE(made.ok()) << made.error() << "\n" << *group;
      filters.push_back(*made);
    }
    view->set_content_filters(filters);

    const std::string base = ads.url("/" + id);
    page = "<img id=img src='" + base + "/a.svg'><iframe src='" + base +
           "/frame.html' onload='window.frameDone=1'></iframe>"
           "<div class=ad>a</div><div class=spec>s</div><div class=has><i class=inner>h</i></div>"
           "<script>var x=new XMLHttpRequest();x.open('GET','" +
           base + "/data.txt');x.onloadend=function(){window.xhr=x.status};x.send();</script>";
    ASSERT_TRUE(load(*view, pages.url("/" + id + ".html", "localhost")));
    const std::string state =
        "(function(){var i=document.getElementById('img');"
        "if(!i.complete||window.xhr===undefined)return '';"
        "var s=function(c){return getComputedStyle(document.querySelector(c)).display=='none'?"
        "'0':'1'};return (i.naturalWidth>0?'1':'0')+(window.xhr==200?'1':'0')+' '+"
        "s('.ad')+s('.spec')+s('.has');})()";
    const std::string want = std::string("\"") + c.loads[0] + c.loads[1] + " " + c.shown + "\"";
    EXPECT_EQ(wait_for_json(*view, state, want), want);
    // A blocked frame is never asked for; a loaded one has been once its load event fired.
    run_until([&] { return eval_json(*view, "window.frameDone===1") == "true"; },
              std::chrono::seconds(3));
    EXPECT_EQ(ads.requests("/" + id + "/frame.html").size(), c.loads[2] == '1' ? 1u : 0u);
    EXPECT_EQ(ads.requests("/" + id + "/data.txt").size(), c.loads[1] == '1' ? 1u : 0u);
    // The ad host's own page opened as the top document is no frame: it loads.
    ASSERT_TRUE(load(*view, ads.url("/" + id + "/top.html")));
    EXPECT_EQ(ads.requests("/" + id + "/top.html").size(), 1u);
  }
  win->destroy();
}

}  // namespace
}  // namespace qm::platform::gtk::testing
