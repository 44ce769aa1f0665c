// Where tab views keep their data on the real engine: plain tabs share the app windows' persistent
// store, each private window has a store of its own for as long as one of its views lives, and
// the app scheme, the command channel and the stand-in's authority reach every store.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <algorithm>

#include "browser_test_support.h"
#include "build_settings.h"
#include "platform/gtk/web/standin_trust.h"

namespace qm::platform::gtk::testing {
namespace {

using namespace std::chrono_literals;
using qm::testing::TestHttpServer;
using qm::testing::TestRequest;
using qm::testing::TestResponse;

platform::Window* window(const std::string& label) {
  return platform().windows.create_window({.label = label, .title = label, .size = {500, 400}});
}

TEST(GtkBrowserContexts, PlainTabsShareTheAppWindowsCookies) {
  TestHttpServer server([](const TestRequest& r) {
    auto page = html_page("<p>" + r.path() + "</p>");
    if (r.path() == "/sign-in.html")
      page.headers.emplace_back("Set-Cookie", "qm_session=abc; Path=/; HttpOnly");
    return page;
  });
  auto* main = window("main")->add_web_view({.label = "main"});
  ASSERT_TRUE(load(*main, server.url("/sign-in.html")));
  auto* tab = window("browser-1")->add_web_view({.label = "btab-1-1", .user_agent = kSafariAgent});
  ASSERT_TRUE(load(*tab, server.url("/inbox.html")));
  EXPECT_NE(server.requests("/inbox.html").back().header("Cookie").find("qm_session=abc"),
            std::string::npos);
  EXPECT_EQ(cookie_names(*tab, server.url("/")), std::vector<std::string>{"qm_session"});
  platform().windows.window("browser-1")->destroy();
  platform().windows.window("main")->destroy();
}

TEST(GtkBrowserContexts, APrivateWindowKeepsItsCookiesToItselfAndDropsThemWithItsLastView) {
  TestHttpServer server([](const TestRequest& r) { return html_page("<p>" + r.path() + "</p>"); });
  const std::string site = server.url("/");
  auto* priv = window("browser-2");
  auto* chrome = priv->add_web_view({.label = "bchrome-2", .private_session = "browser-2"});
  auto* tab = priv->add_web_view({.label = "btab-2-1", .private_session = "browser-2"});
  auto* other =
      window("browser-3")->add_web_view({.label = "btab-3-1", .private_session = "browser-3"});
  auto* plain = window("browser-4")->add_web_view({.label = "btab-4-1"});
  auto* shared =
      window("viewer-4")->add_web_view({.label = "viewer-4", .data = DataStore::ephemeral});
  EXPECT_EQ(platform().web.private_sessions(),
            (std::vector<std::string>{"browser-2", "browser-3"}));

  ASSERT_TRUE(load(*tab, server.url("/private.html")));
  ASSERT_TRUE(eval_json(*tab, "(document.cookie = 'secret=1; path=/', 1)"));
  // Same window. The page's cookie reaches the session's store in the engine's own time.
  std::vector<std::string> names;
  EXPECT_TRUE(run_until([&] {
    names = cookie_names(*chrome, site);
    return names == std::vector<std::string>{"secret"};
  })) << ::testing::PrintToString(names);
  auto has_secret = [](const std::string& text) {
    return text.find("secret") != std::string::npos;
  };
  for (platform::WebView* v : {other, plain, shared}) {
    for (const std::string& name : cookie_names(*v, site)) EXPECT_NE(name, "secret") << v->label();
    ASSERT_TRUE(load(*v, server.url("/elsewhere.html?" + v->label())));
    EXPECT_FALSE(has_secret(eval_json(*v, "document.cookie").value_or("secret"))) << v->label();
  }
  ASSERT_EQ(server.requests("/elsewhere.html").size(), 3u);
  for (const TestRequest& r : server.requests("/elsewhere.html"))
    EXPECT_FALSE(has_secret(r.header("Cookie"))) << r.target;

  // The store goes with the window's last view.
  bool freed = false;
  g_object_weak_ref(
      G_OBJECT(
          webkit_web_view_get_context(WEBKIT_WEB_VIEW(static_cast<gtk::WebView*>(tab)->widget()))),
      [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; }, &freed);
  ASSERT_TRUE(priv->remove_web_view("btab-2-1"));
  EXPECT_EQ(platform().web.private_sessions(),
            (std::vector<std::string>{"browser-2", "browser-3"}));
  priv->destroy();
  EXPECT_EQ(platform().web.private_sessions(), std::vector<std::string>{"browser-3"});
  EXPECT_TRUE(run_until([&] { return freed; }, 20s));
  // A new private window of the same label starts with nothing.
  auto* again =
      window("browser-2")->add_web_view({.label = "btab-2-2", .private_session = "browser-2"});
  EXPECT_EQ(cookie_names(*again, site), std::vector<std::string>{});
  for (const char* label : {"browser-2", "browser-3", "browser-4", "viewer-4"})
    platform().windows.window(label)->destroy();
  EXPECT_TRUE(platform().web.private_sessions().empty());
}

TEST(GtkBrowserContexts, APrivateWindowReachesTheAppSchemeAndTheCommandChannel) {
  app_pages()["localhost/chrome-call.html"] = {"<title>private chrome</title>"};
  platform().web.set_command_handler([](PageCall call, Reply reply) {
    reply.resolve("{\"command\":\"" + call.command + "\",\"view\":\"" + call.web_view_label +
                  "\",\"window\":\"" + call.window_label + "\"}");
  });
  auto* chrome =
      window("browser-5")
          ->add_web_view(
              {.label = "bchrome-5", .transparent = true, .private_session = "browser-5"});
  ASSERT_TRUE(load(*chrome, "qmapp://localhost/chrome-call.html"));
  EXPECT_TRUE(run_until([&] { return chrome->title() == "private chrome"; }, 10s));
  ASSERT_TRUE(eval_json(*chrome,
                        "(__QM_INVOKE__('browser_chrome', {op: 'init'})"
                        ".then(v => window.__answer = v), 1)"));
  const std::string want =
      R"({"command":"browser_chrome","view":"bchrome-5","window":"browser-5"})";
  EXPECT_EQ(wait_for_json(*chrome, "window.__answer || null", want), want);
  platform().web.set_command_handler({});
  platform().windows.window("browser-5")->destroy();
}

TEST(GtkBrowserContexts, PrivateWindowsTrustTheStandInsAuthorityAsTheAppWindowsDo) {
  if (build::kRelease) GTEST_SKIP() << "release builds trust the system store alone";
  TestHttpServer server([](const TestRequest&) { return html_page("<title>secure</title>"); },
                        /*tls=*/true);
  const std::string page = server.url("/secure.html", "localhost");
  // A private window made before the trust is set up refuses the page, then takes it; one made
  // after takes it at once. The trust lasts as long as the process: once a test before this one
  // (or an earlier run of it) set it up, there is no "before" left to see.
  auto* before =
      window("browser-6")->add_web_view({.label = "btab-6-1", .private_session = "browser-6"});
  if (!takes_standin_certificate(*before, page)) {
    // The engine reports the refusal once its answer to the certificate is in: no retry comes
    // later. The failed load ends, and then the engine's error page loads in its place.
    int failed = 0, finished_since = 0;
    before->handlers().load_failed = [&](const std::string&) { ++failed; };
    before->handlers().load_finished = [&](const std::string&) { finished_since += failed; };
    before->navigate(page);
    EXPECT_TRUE(run_until([&] { return failed == 1 && finished_since >= 2; }, 30s))
        << failed << " " << finished_since;
    before->handlers() = {};
    EXPECT_NE(before->title(), "secure");
    EXPECT_TRUE(server.requests("/secure.html").empty());
  }
  trust_standin_certificate(platform().web);
  auto* after =
      window("browser-7")->add_web_view({.label = "btab-7-1", .private_session = "browser-7"});
  for (platform::WebView* v : {before, after}) {
    ASSERT_TRUE(load(*v, page));
    EXPECT_TRUE(run_until([&] { return v->title() == "secure"; }, 10s)) << v->label();
  }
  EXPECT_EQ(server.requests("/secure.html").size(), 2u);
  platform().windows.window("browser-6")->destroy();
  platform().windows.window("browser-7")->destroy();
}

}  // namespace
}  // namespace qm::platform::gtk::testing
