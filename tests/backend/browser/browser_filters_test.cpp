// Content-blocking lists on the real engine: compiled into a store folder, loaded from there
// again, and set on a view, where they block requests and hide elements.
#include <gtest/gtest.h>

#include "browser_test_support.h"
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

}  // namespace
}  // namespace qm::platform::gtk::testing
