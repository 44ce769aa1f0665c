// The language cookie on the real engine: written from a worker thread through the main web
// view's store and listed back with the attributes the service's pages rely on.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "browser/lang/lang_sync.h"
#include "browser_test_support.h"
#include "services/cookies/main_cookies.h"

namespace qm::platform::gtk::testing {
namespace {

TEST(GtkBrowserLang, TheCookieWriterSetsASecureLaxScriptReadableCookieForAYear) {
  auto* main =
      platform().windows.create_window({.label = "main", .title = "main", .size = {400, 300}});
  ASSERT_NE(main, nullptr);
  auto* view = main->add_web_view({.label = "main"});
  ASSERT_NE(view, nullptr);
  auto store = std::make_shared<services::WebViewCookieStore>(platform().loop, platform().windows);
  browser::LangSyncEnv env;
  env.service_host = "localhost";
  env.cookies = store;
  auto sync = std::make_shared<browser::LangSync>(std::move(env));
  sync->spawn_cookie_writer(browser::kLangCookie, "ne", "localhost", browser::kLangCookieDays);

  std::optional<Cookie> found;
  ASSERT_TRUE(run_until([&] {
    std::optional<std::vector<Cookie>> listed;
    view->cookies("https://localhost/", [&](std::vector<Cookie> l) { listed = std::move(l); });
    run_until([&] { return listed.has_value(); }, std::chrono::seconds(10));
    for (const Cookie& c : listed.value_or(std::vector<Cookie>{}))
      if (c.name == "quillmk.lang") found = c;
    return found.has_value();
  }));
  EXPECT_EQ(found->value, "ne");
  EXPECT_TRUE(found->secure);
  EXPECT_FALSE(found->http_only);
  EXPECT_EQ(found->same_site, Cookie::SameSite::lax);
  EXPECT_EQ(found->path, "/");
  ASSERT_TRUE(found->max_age.has_value());
  EXPECT_NEAR(static_cast<double>(*found->max_age), 365.0 * 86400, 300.0);

  // A worker reads it back the way the focus check does.
  std::optional<std::string> header;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    header = services::cookie_header_for_host(*store, "localhost");
    done = true;
  });
  EXPECT_TRUE(run_until([&] { return done.load(); }, std::chrono::seconds(30)));
  worker.join();
  ASSERT_TRUE(header.has_value());
  EXPECT_NE(header->find("quillmk.lang=ne"), std::string::npos);
  main->destroy();
}

}  // namespace
}  // namespace qm::platform::gtk::testing
