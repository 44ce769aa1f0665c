// The session cookie copied from the main window's store into a view of another store, on the
// real engine, from a worker thread as the document commands and new tabs do.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "browser_test_support.h"
#include "offline/answers/session_cookie.h"
#include "services/cookies/main_cookies.h"

namespace qm::platform::gtk::testing {
namespace {

// The cookies come through a callback, so the loop is run until it has answered. No answer within
// ten seconds reads as an empty list, which gives nullopt just as a missing cookie does.
std::optional<Cookie> listed_cookie(platform::WebView& view, const std::string& name) {
  std::optional<std::vector<Cookie>> listed;
  view.cookies("https://localhost/", [&](std::vector<Cookie> l) { listed = std::move(l); });
  run_until([&] { return listed.has_value(); }, std::chrono::seconds(10));
  for (const Cookie& c : listed.value_or(std::vector<Cookie>{}))
    if (c.name == name) return c;
  return std::nullopt;
}

TEST(GtkBrowserCookies, TheMainWindowsSessionCookieReachesAViewOfAnotherStore) {
  auto* main =
      platform().windows.create_window({.label = "main", .title = "main", .size = {400, 300}});
  ASSERT_NE(main, nullptr);
  auto* main_view = main->add_web_view({.label = "main"});
  auto* other =
      platform().windows.create_window({.label = "doc-1", .title = "doc-1", .size = {400, 300}});
  ASSERT_NE(other, nullptr);
  // The ephemeral store is this view's own, so what is set in the main view can get here by being
  // copied.
  auto* other_view = other->add_web_view({.label = "doc-1", .data = DataStore::ephemeral});
  ASSERT_TRUE(main_view && other_view);
  Cookie session;
  session.name = "qmk_session";
  session.value = "t0ken";
  session.domain = "localhost";
  session.path = "/";
  session.max_age = 7200;
  session.secure = true;
  session.http_only = true;
  session.same_site = Cookie::SameSite::lax;
  std::optional<bool> set;
  main_view->set_cookie(session, [&](bool ok) { set = ok; });
  ASSERT_TRUE(run_until([&] { return set.has_value(); }, std::chrono::seconds(10)));
  ASSERT_TRUE(*set);
  // Checked before the copy: if the two views shared a store, the rest of the test would pass
  // without one.
  EXPECT_FALSE(listed_cookie(*other_view, "qmk_session"));

  services::WebViewCookieStore store(platform().loop, platform().windows);
  // -1 while there is no answer, then 0 for a refusal or 1 for a copy. Atomic, because the worker
  // writes it while this thread polls it.
  std::atomic<int> answer{-1};
  std::thread worker(
      [&] { answer = offline::share_session_cookie(store, "https://localhost", "doc-1") ? 1 : 0; });
  // This thread keeps the loop running while the worker asks, and joins after the answer; joining
  // first would stop the loop for as long as the worker waits.
  EXPECT_TRUE(run_until([&] { return answer.load() >= 0; }, std::chrono::seconds(30)));
  worker.join();
  EXPECT_EQ(answer.load(), 1);

  const auto original = listed_cookie(*main_view, "qmk_session");
  const auto copy = listed_cookie(*other_view, "qmk_session");
  ASSERT_TRUE(original && copy);
  EXPECT_EQ(copy->value, "t0ken");
  // Compared with what the engine lists for the original, not with the text set above, since an
  // engine may write a domain its own way.
  EXPECT_EQ(copy->domain, original->domain);
  EXPECT_EQ(copy->path, original->path);
  EXPECT_TRUE(copy->secure);
  EXPECT_TRUE(copy->http_only);
  EXPECT_EQ(copy->same_site, Cookie::SameSite::lax);
  ASSERT_TRUE(copy->max_age.has_value());
  // The age may have run down a little since it was set: 7195 passes, and so does anything from
  // 6900 to 7500.
  EXPECT_NEAR(static_cast<double>(*copy->max_age), 7200.0, 300.0);
  other->destroy();
  main->destroy();
}

}  // namespace
}  // namespace qm::platform::gtk::testing
