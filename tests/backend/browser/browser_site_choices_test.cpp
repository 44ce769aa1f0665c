// A site's shields choices on a real view: its pages' scripts off, its cookies stripped.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "browser_test_support.h"
#include "platform/gtk/web/web_context.h"
#include "support/test_files.h"

namespace qm::platform::gtk::testing {
namespace {

using qm::testing::TestHttpServer;
using qm::testing::TestRequest;
using qm::testing::TestResponse;

TEST(GtkBrowserFilters, APageWithoutScriptsRunsNoneOfItsOwnButTheProgramsStill) {
  TestHttpServer pages([](const TestRequest&) {
    return html_page(
        "<title>before</title><body onload=\"document.title='onload'\">"
        "<script>document.title='ran'</script></body>");
  });
  auto* win = platform().windows.create_window({.label = "scripts", .size = {400, 300}});
  ASSERT_NE(win, nullptr);
  auto* view = win->add_web_view({.label = "scripts-tab"});
  struct Case {
    bool enabled;
    const char* title;
  } cases[] = {{false, "\"before\""}, {true, "\"onload\""}, {false, "\"before\""}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    view->set_page_scripts_enabled(c.enabled);
    EXPECT_EQ(view->page_scripts_enabled(), c.enabled);
    ASSERT_TRUE(load(*view, pages.url("/" + std::to_string(n++) + ".html")));
    // The program's own script runs either way.
    EXPECT_EQ(wait_for_json(*view, "document.title", c.title), c.title);
  }
  win->destroy();
}

TEST(GtkBrowserFilters, BlockedCookiesAreNeitherSentNorStored) {
  TestHttpServer site([](const TestRequest& r) {
    TestResponse out = html_page("ok");
    if (r.path().starts_with("/set-")) {
      out.headers.push_back({"Set-Cookie", r.path().substr(5) + "=1; Path=/"});
    }
    return out;
  });
  auto* win = platform().windows.create_window({.label = "cookies", .size = {400, 300}});
  ASSERT_NE(win, nullptr);
  auto* view = win->add_web_view({.label = "cookies-tab", .private_session = "cookies"});
  // The cookie the check request carries for `name`, "" for none.
  const auto sent = [&](const std::string& name) {
    const auto checks = site.requests("/check-" + name);
    return checks.empty() ? std::string("no request") : checks.back().header("Cookie");
  };
  const auto visit = [&](const std::string& name) {
    return load(*view, site.url("/set-" + name, "localhost")) &&
           load(*view, site.url("/check-" + name, "localhost"));
  };

  // The blocking list is compiled at the first ask: once all cookies stay out, it is in place.
  view->set_blocked_cookies(BlockedCookies::all);
  bool blocked = false;
  for (int i = 0; i < 20 && !blocked; ++i) {
    const std::string name = "warm" + std::to_string(i);
    ASSERT_TRUE(visit(name));
    blocked = sent(name).empty();
  }
  ASSERT_TRUE(blocked) << "cookies still sent with all of them blocked";

  struct Case {
    BlockedCookies which;
    const char* name;
    bool kept;  // the page's own cookie comes back
  } cases[] = {
      {BlockedCookies::none, "a", true},
      {BlockedCookies::all, "b", false},
      {BlockedCookies::third_party, "c", true},  // the page's own site is no third party
      {BlockedCookies::all, "d", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view->set_blocked_cookies(c.which);
    ASSERT_TRUE(visit(c.name));
    const std::string cookies = sent(c.name);
    EXPECT_EQ(cookies.find(std::string(c.name) + "=1") != std::string::npos, c.kept) << cookies;
    if (c.which == BlockedCookies::all) {
      EXPECT_EQ(cookies, "") << "none at all";
    }
  }
  // What "all" kept out was never stored either.
  view->set_blocked_cookies(BlockedCookies::none);
  ASSERT_TRUE(load(*view, site.url("/check-b", "localhost")));
  EXPECT_EQ(sent("b").find("b=1"), std::string::npos) << sent("b");
  win->destroy();
}

// The stored cookie lists by file name, with the inode each was written to.
std::map<std::string, ino_t> stored_lists(const std::filesystem::path& folder) {
  std::map<std::string, ino_t> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    struct stat st {};
    if (::stat(entry.path().c_str(), &st) == 0) out[entry.path().filename().string()] = st.st_ino;
  }
  return out;
}

TEST(GtkBrowserFilters, CookieListsCompiledOnceAreTakenFromTheStoreByALaterRun) {
  qm::testing::TempDir dir;
  const std::string data = (dir / "data").string(), cache = (dir / "cache").string();
  // Both lists, asked of a context of its own on the same folders, as each run has.
  const auto both_lists = [&] {
    WebContext context(platform().loop, data, cache);
    std::optional<std::shared_ptr<ContentFilter>> all, third;
    context.cookie_filter(BlockedCookies::all, [&](auto f) { all = std::move(f); });
    context.cookie_filter(BlockedCookies::third_party, [&](auto f) { third = std::move(f); });
    EXPECT_TRUE(run_until([&] { return all && third; }));
    return all.value_or(nullptr) && third.value_or(nullptr);
  };

  ASSERT_TRUE(both_lists());
  const auto first = stored_lists(dir / "cache/cookie-rules");
  ASSERT_EQ(first.size(), 2u);
  ASSERT_TRUE(both_lists());
  // A compile writes a list anew, to a file of its own.
  EXPECT_EQ(stored_lists(dir / "cache/cookie-rules"), first) << "compiled again";
}

}  // namespace
}  // namespace qm::platform::gtk::testing
