// Tab views on the real engine: their own user agent, scripts at document start in the page's
// world and in the frames they name, and the page-world message handler the tab scripts post to.
#include <gtest/gtest.h>

#include "browser_test_support.h"

namespace qm::platform::gtk::testing {
namespace {

using namespace std::chrono_literals;
using qm::testing::TestHttpServer;
using qm::testing::TestRequest;
using qm::testing::TestResponse;

// Pages from local test servers are loaded into real tab views, and what the page sees is compared
// with what the server or the program receives. Every test gets a window labelled with its own
// name, and tab() adds views to it. User agents, page scripts and message receivers are put in
// place before the load that is meant to show them. The window outlives the locals of the test
// body, because TearDown destroys it afterwards.
class GtkBrowserTabs : public ::testing::Test {
 protected:
  std::string label;
  platform::Window* win = nullptr;

  void SetUp() override {
    label =
        std::string("browser-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    win = platform().windows.create_window({.label = label, .title = label, .size = {700, 500}});
    // A fatal failure here skips the test body, but TearDown still runs, which is why it looks the
    // window up and checks for null.
    ASSERT_NE(win, nullptr);
  }
  void TearDown() override {
    if (auto* w = platform().windows.window(label)) w->destroy();
  }
  platform::WebView* tab(WebViewOptions o) {
    // Replaces whatever label the caller gave; the counter keeps labels apart within a test,
    // ending in "-1", "-2" and so on.
    o.label = label + "-" + std::to_string(++views_);
    return win->add_web_view(o);
  }

 private:
  int views_ = 0;
};

TEST_F(GtkBrowserTabs, ATabSendsAndShowsItsOwnUserAgent) {
  TestHttpServer server([](const TestRequest&) { return html_page("<p>agent</p>"); });
  // An app view beside it takes the engine's agent and adds its token, as the app windows do.
  auto* app_view = tab({});
  // Set before the load, so that the request for /app.html already carries the added token.
  app_view->set_user_agent(app_view->user_agent() + " QuillMK-Desktop/1.4.3");
  auto* t = tab({.user_agent = kSafariAgent});
  ASSERT_TRUE(load(*app_view, server.url("/app.html")));
  ASSERT_TRUE(load(*t, server.url("/tab.html")));
  EXPECT_EQ(eval_json(*t, "navigator.userAgent"), "\"" + std::string(kSafariAgent) + "\"");
  EXPECT_EQ(t->user_agent(), kSafariAgent);
  ASSERT_FALSE(server.requests("/tab.html").empty());
  EXPECT_EQ(server.requests("/tab.html").back().header("User-Agent"), kSafariAgent);
  // Only the token is looked for, since the rest of the string is whatever the engine reports.
  EXPECT_NE(server.requests("/app.html").back().header("User-Agent").find("QuillMK-Desktop/"),
            std::string::npos);
}

TEST_F(GtkBrowserTabs, PageScriptsRunFirstInThePagesWorldAndOnlyInTheirFrames) {
  // What the scripts left when the page's first script ran, reported by each frame.
  const std::string report = R"(<script>
      var seen = [(window.__qmOrder || []).join(' '), !!window.__qmEvery, !!window.__qmTop];
    </script>)";
  // A second server has another port and so another origin. The parent cannot read that frame's
  // variables, so the frames report by postMessage.
  TestHttpServer other([&](const TestRequest& r) {
    if (r.path() != "/cross.html") return TestResponse{.status = 404};
    return html_page(report +
                     "<script>parent.postMessage(JSON.stringify({frame: 'cross', seen}), '*')"
                     "</script>");
  });
  // Declared after the other server because its page embeds that server's address; it is also
  // destroyed first.
  TestHttpServer server([&](const TestRequest& r) {
    if (r.path() == "/same.html")
      return html_page(report +
                       "<script>parent.postMessage(JSON.stringify({frame: 'same', seen}), '*')"
                       "</script>");
    if (r.path() != "/page.html") return TestResponse{.status = 404};
    return html_page("<!doctype html><head>" + report + R"(<script>
        window.__seen = seen;
        window.__frames = {};
        addEventListener('message', e => {
          const d = JSON.parse(e.data);
          __frames[d.frame] = d.seen;
        });
      </script></head><body>
      <iframe src="/same.html"></iframe><iframe src=")" +
                     other.url("/cross.html") + R"("></iframe></body>)");
  });
  // The flag beside each script says whether it runs in every frame (true) or only the top one
  // (false). Each script creates the order array if it is missing, so none depends on another
  // having run.
  auto* t = tab({.page_scripts = {
                     {"(window.__qmOrder = window.__qmOrder || []).push('every-1');"
                      "window.__qmEvery = true;",
                      true},
                     {"(window.__qmOrder = window.__qmOrder || []).push('top');"
                      "window.__qmTop = true;",
                      false},
                     {"(window.__qmOrder = window.__qmOrder || []).push('every-2');", true},
                 }});
  ASSERT_TRUE(load(*t, server.url("/page.html")));
  // [what ran before, in order; the every-frame mark; the top-frame mark]
  EXPECT_EQ(eval_json(*t, "window.__seen"), R"(["every-1 top every-2",true,true])");
  // The same three values without the top-only script: "top" is absent from the order and the last
  // mark is false.
  const std::string frame_view = R"(["every-1 every-2",true,false])";
  // The frames' messages arrive asynchronously, so these are waited for, while __seen was set as
  // the page's head was parsed.
  EXPECT_EQ(wait_for_json(*t, "__frames.same", frame_view), frame_view);
  EXPECT_EQ(wait_for_json(*t, "__frames.cross", frame_view), frame_view);
}

TEST_F(GtkBrowserTabs, TheShieldsHandlerExistsOnlyWhileAReceiverIsSet) {
  TestHttpServer server([](const TestRequest& r) {
    if (r.path() == "/frame.html") return html_page("<p>frame</p>");
    return html_page("<iframe id=f src='/frame.html'></iframe>");
  });
  // Looks in the top window and in the frame, giving one boolean for each; the frame is of the
  // same origin, so its webkit object can be reached from here.
  const std::string exists =
      "[window, document.getElementById('f').contentWindow].map(w => !!(w.webkit &&"
      " w.webkit.messageHandlers && w.webkit.messageHandlers.qmshields))";
  auto* t = tab({.user_agent = kSafariAgent});
  ASSERT_TRUE(load(*t, server.url("/none.html")));
  EXPECT_EQ(wait_for_json(*t, exists, "[false,false]"), "[false,false]");

  std::vector<std::string> got;
  auto receiver = [&](const std::string& text) { got.push_back(text); };
  // An empty name and the name already used by the bridge are both refused, and the call returns
  // false.
  EXPECT_FALSE(t->set_page_message_receiver("", receiver));
  EXPECT_FALSE(t->set_page_message_receiver("qm_invoke", receiver));  // the bridge's
  ASSERT_TRUE(t->set_page_message_receiver("qmshields", receiver));
  ASSERT_TRUE(load(*t, server.url("/set.html")));
  EXPECT_EQ(wait_for_json(*t, exists, "[true,true]"), "[true,true]");
  // Five posts, of which three should arrive. The object is dropped for not being a string, and
  // the run of x for being one character over kMaxPageMessage. The closing 'last' is a marker:
  // once it is in, the posts before it have had their turn.
  ASSERT_TRUE(eval_json(*t, R"((function() {
      const top = window.webkit.messageHandlers.qmshields;
      const frame = document.getElementById('f').contentWindow.webkit.messageHandlers.qmshields;
      top.postMessage(JSON.stringify({find: 2}));
      frame.postMessage('{"drm":"access"}');
      top.postMessage({not: 'a string'});
      top.postMessage('x'.repeat()" +
                                std::to_string(kMaxPageMessage + 1) +
                                R"());
      top.postMessage('last');
      return 1;
    })())"));
  ASSERT_TRUE(run_until([&] { return !got.empty() && got.back() == "last"; }, 20s));
  EXPECT_EQ(got, (std::vector<std::string>{R"({"find":2})", R"({"drm":"access"})", "last"}));

  // An empty receiver removes the handler, and with it the reference to got, which is gone by the
  // time TearDown destroys the view.
  ASSERT_TRUE(t->set_page_message_receiver("qmshields", {}));
  ASSERT_TRUE(load(*t, server.url("/cleared.html")));
  EXPECT_EQ(wait_for_json(*t, exists, "[false,false]"), "[false,false]");
}

}  // namespace
}  // namespace qm::platform::gtk::testing
