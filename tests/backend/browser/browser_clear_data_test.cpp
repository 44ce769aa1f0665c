// Clearing a data store on the real engine: everything of the store goes but what the kept
// origins' hosts hold, and the other stores keep their data.
#include <gtest/gtest.h>

#include <algorithm>

#include "browser_test_support.h"

namespace qm::platform::gtk::testing {
namespace {

using qm::testing::TestHttpServer;
using qm::testing::TestRequest;

// Turns the callback into a return value; if run_until gives up with no answer, ok is still empty
// and the result is false.
bool clear(const std::string& session, const std::vector<std::string>& keep) {
  std::optional<bool> ok;
  platform().web.clear_website_data(session, keep, [&](bool done) { ok = done; });
  run_until([&] { return ok.has_value(); });
  return ok.value_or(false);
}

void set_cookie(platform::WebView& view, const std::string& url, const std::string& cookie) {
  ASSERT_TRUE(load(view, url));
  // The comma expression makes the script's value 1, whatever the assignment yields.
  ASSERT_TRUE(eval_json(view, "(document.cookie = '" + cookie + "; path=/', 1)"));
}

TEST(GtkBrowserContexts, ClearingAStoreKeepsTheKeptHostsOnly) {
  TestHttpServer server([](const TestRequest& r) { return html_page("<p>" + r.path() + "</p>"); });
  const std::string site = server.url("/");
  // The same server under another host name, so the host alone separates the kept cookie from the
  // other.
  const std::string service = server.url("/", "localhost");
  auto* win =
      platform().windows.create_window({.label = "browser-9", .title = "t", .size = {400, 300}});
  auto* plain = win->add_web_view({.label = "btab-9-1"});
  auto* secret = win->add_web_view({.label = "btab-9-2", .private_session = "browser-9"});
  set_cookie(*plain, server.url("/a.html"), "site=1");
  set_cookie(*plain, server.url("/a.html", "localhost"), "session=1");
  set_cookie(*secret, server.url("/b.html"), "hidden=1");

  // The empty session name selects the plain view's store, so "site" goes and "session" stays.
  ASSERT_TRUE(clear("", {service}));
  EXPECT_EQ(cookie_names(*plain, site), std::vector<std::string>{});
  EXPECT_EQ(cookie_names(*plain, service), std::vector<std::string>{"session"});
  EXPECT_EQ(cookie_names(*secret, site), std::vector<std::string>{"hidden"});

  // The private view never loaded a localhost page, so keeping that host spares nothing here; the
  // plain store's "session" must survive this second clear too.
  ASSERT_TRUE(clear("browser-9", {service}));
  EXPECT_EQ(cookie_names(*secret, site), std::vector<std::string>{});
  EXPECT_EQ(cookie_names(*plain, service), std::vector<std::string>{"session"});
  // No view uses this session, yet the callback must still come, and with true.
  EXPECT_TRUE(clear("no-such-session", {}));
  win->destroy();
}

}  // namespace
}  // namespace qm::platform::gtk::testing
