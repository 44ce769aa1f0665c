// Links and new windows of real tab views, with the tab handlers as the program installs them and
// a recording opener in place of other apps: a mail link goes out only from a click in the top
// document, target=_blank opens a tab after its opener, a sized window.open a pop-up window.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "browser/model/browser.h"
#include "browser/navigation/tab_events.h"
#include "browser/opening/browser_windows.h"
#include "browser/opening/tab_event_wiring.h"
#include "browser/state/browser_state.h"
#include "browser/tabs/tabs.h"
#include "browser_test_support.h"
#include "offline/api/offline_runtime.h"
#include "services/notices/notices.h"

namespace qm::platform::gtk::testing {
namespace {

using namespace std::chrono_literals;
using qm::testing::TestHttpServer;
using qm::testing::TestRequest;

// Counts the print dialogs that show and closes each, from inside the loop it runs.
class PrintDialogs {
 public:
  PrintDialogs() : timer_(g_timeout_add(100, tick, this)) {}
  ~PrintDialogs() { g_source_remove(timer_); }
  PrintDialogs(const PrintDialogs&) = delete;
  PrintDialogs& operator=(const PrintDialogs&) = delete;
  int seen = 0;

 private:
  static gboolean tick(gpointer data) {
    auto* self = static_cast<PrintDialogs*>(data);
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
      auto* w = GTK_WIDGET(l->data);
      if (GTK_IS_DIALOG(w) && gtk_widget_get_visible(w) &&
          std::string(G_OBJECT_TYPE_NAME(w)) == "GtkPrintUnixDialog") {
        ++self->seen;
        gtk_widget_hide(w);
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
      }
    }
    g_list_free(all);
    return G_SOURCE_CONTINUE;
  }
  guint timer_;
};

class GtkBrowserLinks : public ::testing::Test, public RealWindowsApp {
 protected:
  GtkBrowserLinks()
      : holder(browser_env()),
        wiring([this]() -> browser::BrowserUi& { return ui; }, notices, shields, outside()),
        ui{app,
           *holder.browser_state(),
           gate,
           no_outside,
           wiring,
           menus,
           std::make_shared<browser::BrowserShields>(),
           &err} {
    serve_chrome_page();
  }
  ~GtkBrowserLinks() override {
    for (const auto& info : platform().windows.windows()) {
      if (info.label.starts_with("bpopup-"))
        if (auto* w = platform().windows.window(info.label)) w->destroy();
    }
    close_browser_windows();
  }
  browser::NavigationActions outside() {
    browser::NavigationActions a;
    a.open_url_external = [this](const util::Url& url) { external.push_back(url.href()); };
    return a;
  }
  browser::Browser& browser() { return ui.browser; }
  std::vector<std::string> tabs() {
    std::vector<std::string> out;
    for (const browser::Tab& t : browser().windows.lock()->at(window).tabs) out.push_back(t.id);
    return out;
  }
  std::vector<std::string> popups() {
    std::vector<std::string> out;
    for (const auto& info : platform().windows.windows())
      if (info.label.starts_with("bpopup-") && info.visible) out.push_back(info.label);
    return out;
  }
  // A focused window on a page of the server; answers its first tab's view.
  platform::WebView* opened(const std::string& url) {
    window = browser::create_browser_window(ui, false, url).value_or("");
    EXPECT_FALSE(window.empty()) << err.str();
    platform::Window* w = platform().windows.window(window);
    if (!w) return nullptr;
    EXPECT_TRUE(run_until([&] { return w->is_focused() && w->content_size(); }, 20s));
    platform::WebView* view = platform().windows.web_view(tabs().at(0));
    EXPECT_TRUE(run_until([&] { return view->url() == url && !view->is_loading(); }, 20s));
    EXPECT_TRUE(painted(*view));  // on the screen, for clicks to land on it
    return view;
  }
  // A real click at (x, y) of the view's page.
  void click(platform::WebView& view, int x, int y) {
    platform::Window* w = platform().windows.window(window);
    const Point o = inner_origin(*w);
    const int menu_bar = w->inner_size().height - w->content_size()->height;
    const Rect b = view.bounds();
    xdotool("mousemove --sync " + std::to_string(o.x + b.x + x) + " " +
            std::to_string(o.y + menu_bar + b.y + y) + " click 1");
  }

  browser::BrowserStateHolder holder;
  offline::PlaceholderOfflineRuntime gate;
  std::ostringstream err;
  services::Notices notices;
  shields::UnavailableShieldsService shields;
  std::vector<std::string> external;
  // Takes the tabs' events; the windows and tabs it reaches are made just below.
  browser::TabEventWiring wiring;
  browser::NoBrowserOutside no_outside;
  browser::NoMenuBars menus;
  browser::BrowserUi ui;
  std::string window;
};

TEST_F(GtkBrowserLinks, AMailLinkGoesOutOnlyFromAClickInTheTopDocument) {
  TestHttpServer server([](const TestRequest& r) {
    if (r.path() == "/frame.html")
      return html_page(
          "<body style='margin:0'><a href='mailto:frame@example.test' "
          "style='display:block;height:80px;background:#3c3'>frame</a></body>");
    return html_page(
        "<body style='margin:0'><a href='mailto:top@example.test' "
        "style='display:block;height:80px;background:#c33'>top</a>"
        "<iframe src='/frame.html' style='display:block;border:0;width:400px;height:120px'>"
        "</iframe></body>");
  });
  const std::string page = server.url("/links.html");
  platform::WebView* view = opened(page);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(run_until([&] { return !server.requests("/frame.html").empty(); }));
  const std::string frame = "document.querySelector('iframe').contentDocument";
  ASSERT_EQ(wait_for_json(*view, frame + ".readyState", "\"complete\""), "\"complete\"");
  ASSERT_TRUE(
      eval_json(*view, "(" + frame +
                           ".addEventListener('click', function () {"
                           " window.__frameClicks = (window.__frameClicks || 0) + 1; }), 1)"));
  ASSERT_TRUE(painted(*view));
  click(*view, 100, 120);  // the frame's link
  // The frame had the click, and the page's tasks since have run; the pause is for an outside
  // app the engine might still ask for.
  ASSERT_EQ(wait_for_json(*view, "window.__frameClicks", "1"), "1");
  ASSERT_TRUE(round_trip(*view));
  pump(1500ms);
  EXPECT_TRUE(external.empty());
  click(*view, 100, 40);  // the top document's
  ASSERT_TRUE(run_until([&] { return !external.empty(); }, 10s));
  EXPECT_EQ(external, std::vector<std::string>{"mailto:top@example.test"});
  EXPECT_EQ(view->url(), page);
  EXPECT_EQ(browser::tab_url(browser(), tabs().at(0)), page);
}

TEST_F(GtkBrowserLinks, NewWindowsBecomeATabAfterTheOpenerOrASizedPopup) {
  TestHttpServer server([](const TestRequest& r) {
    if (r.path() == "/open.html")
      return html_page(
          "<body style='margin:0'><a href='/new.html' target='_blank' "
          "style='display:block;height:80px;background:#36c'>new</a><button "
          "onclick=\"window.open('/sized.html', '', 'width=200,height=150')\" "
          "style='display:block;width:200px;height:80px'>sized</button></body>");
    return html_page("<body style='background:#fc3'><p>" + r.path() + "</p></body>");
  });
  platform::WebView* view = opened(server.url("/open.html"));
  ASSERT_NE(view, nullptr);
  const std::string opener = tabs().at(0);

  click(*view, 100, 40);
  ASSERT_TRUE(run_until([&] { return tabs().size() == 2; }, 20s));
  const std::string made = tabs().at(1);
  EXPECT_EQ(browser().windows.lock()->at(window).active, made);
  EXPECT_TRUE(
      run_until([&] { return browser::tab_url(browser(), made) == server.url("/new.html"); }, 20s));
  EXPECT_TRUE(run_until([&] { return popups().empty(); }));

  // A size makes a pop-up window of at least 320 by 240.
  platform::WebView* first = platform().windows.web_view(opener);
  browser::activate_tab(ui, window, opener);
  ASSERT_TRUE(run_until([&] { return first->is_visible(); }, 10s));
  click(*first, 100, 120);
  ASSERT_TRUE(run_until([&] { return popups().size() == 1; }, 20s));
  const std::string popup = popups().at(0);
  platform::Window* pw = platform().windows.window(popup);
  EXPECT_TRUE(run_until(
      [&] {
        return pw->inner_size() == Size{320, 240};
      },
      10s))
      << pw->inner_size().width << "x" << pw->inner_size().height;
  platform::WebView* pv = platform().windows.web_view(popup);
  ASSERT_NE(pv, nullptr);
  EXPECT_TRUE(run_until([&] { return pv->url() == server.url("/sized.html"); }, 20s));
  EXPECT_TRUE(painted(*pv));
  EXPECT_FALSE(screenshot("browser-popup-window").empty());
  // The pop-up's page may not go to an app page or a local file.
  for (const char* to : {"qmapp://localhost/browser/settings.html", "file:///etc/hostname"}) {
    SCOPED_TRACE(to);
    ASSERT_TRUE(eval_json(*pv, std::string("(location.href = '") + to + "', 1)"));
    // The page's scheduled load has been asked for and refused; a while for a late one.
    ASSERT_TRUE(round_trip(*pv));
    pump(1000ms);
    EXPECT_EQ(pv->url(), server.url("/sized.html"));
  }
  // Other apps, local files and app pages open nothing.
  for (const char* to : {"mailto:x@example.test", "file:///etc/hostname",
                         "qmapp://localhost/browser/settings.html"}) {
    SCOPED_TRACE(to);
    ASSERT_TRUE(eval_json(*first, std::string("(window.open('") + to + "'), 1)"));
    // Asked for and refused before the round trip; a while for a window on its way.
    ASSERT_TRUE(round_trip(*first));
    pump(1000ms);
    EXPECT_EQ(popups().size(), 1u);
    EXPECT_EQ(tabs().size(), 2u);
  }
  EXPECT_TRUE(external.empty());
}

// A page's load script asks for 40 windows, tabs and sized pop-ups alike: none opens, and the
// server sees none of their pages. A real click on its button still opens one tab.
TEST_F(GtkBrowserLinks, APageOpensNoWindowWithoutAClick) {
  TestHttpServer server([](const TestRequest& r) {
    if (r.path() == "/flood.html")
      return html_page(
          "<body style='margin:0'><button id='b' style='display:block;width:200px;height:80px' "
          "onclick=\"window.open('/clicked.html')\">open</button><script>"
          "for (var i = 0; i < 20; i++) { window.open('/tab' + i + '.html');"
          " window.open('/pop' + i + '.html', '', 'width=300,height=300'); }"
          "setTimeout(function () { window.open('/late.html'); window.__late = 1; }, 300);"
          "</script></body>");
    return html_page("<p>" + r.path() + "</p>");
  });
  platform::WebView* view = opened(server.url("/flood.html"));
  ASSERT_NE(view, nullptr);
  // Every call has been made and answered; a while for a window on its way.
  ASSERT_EQ(wait_for_json(*view, "window.__late", "1"), "1");
  ASSERT_TRUE(round_trip(*view));
  pump(1500ms);
  EXPECT_EQ(tabs().size(), 1u);
  std::size_t popup_windows = 0;
  for (const auto& info : platform().windows.windows())
    popup_windows += info.label.starts_with("bpopup-") ? 1 : 0;
  EXPECT_EQ(popup_windows, 0u);
  std::vector<std::string> asked;
  for (const TestRequest& r : server.requests()) asked.push_back(r.path());
  EXPECT_EQ(asked, std::vector<std::string>{"/flood.html"});

  click(*view, 100, 40);
  ASSERT_TRUE(run_until([&] { return tabs().size() == 2; }, 20s));
  EXPECT_TRUE(run_until(
      [&] { return browser::tab_url(browser(), tabs().at(1)) == server.url("/clicked.html"); },
      20s));
}

// One click whose handler calls window.open 40 times, for tabs and sized pop-ups alike, opens
// one tab: the click is used up by the first call.
TEST_F(GtkBrowserLinks, OneClickOpensOneWindow) {
  TestHttpServer server([](const TestRequest& r) {
    if (r.path() == "/many.html")
      return html_page(
          "<body style='margin:0'><button style='display:block;width:200px;height:80px' "
          "onclick=\"for (var i = 0; i < 20; i++) { window.open('/tab' + i + '.html');"
          " window.open('/pop' + i + '.html', '', 'width=300,height=300'); }"
          " document.title = 'asked';\">open</button></body>");
    return html_page("<p>" + r.path() + "</p>");
  });
  platform::WebView* view = opened(server.url("/many.html"));
  ASSERT_NE(view, nullptr);
  auto opened_pages = [&] {
    std::vector<std::string> asked;
    for (const TestRequest& r : server.requests())
      if (r.path() != "/many.html") asked.push_back(r.path());
    return asked;
  };
  click(*view, 100, 40);
  ASSERT_TRUE(run_until([&] { return tabs().size() == 2; }, 20s));
  ASSERT_TRUE(run_until([&] { return !opened_pages().empty(); }, 20s));
  // Each call is answered before the handler goes on: all 40 are, once it names the page.
  ASSERT_TRUE(run_until([&] { return eval_json(*view, "document.title") == "\"asked\""; }, 20s));
  EXPECT_EQ(tabs().size(), 2u);
  EXPECT_TRUE(popups().empty());
  EXPECT_EQ(opened_pages(), std::vector<std::string>{"/tab0.html"});
}

// A page's load script and a timer call print() again and again: no dialog shows. A real click
// on its button opens one.
TEST_F(GtkBrowserLinks, APagePrintsOnlyFromAClickOneDialogAtATime) {
  PrintDialogs dialogs;
  TestHttpServer server([](const TestRequest&) {
    return html_page(
        "<body style='margin:0'><button style='display:block;width:200px;height:80px' "
        "onclick='print()'>print</button><script>for (var i = 0; i < 5; i++) print();"
        "window.__ticks = 0; setInterval(function () { print(); ++window.__ticks; }, 200);"
        "</script></body>");
  });
  platform::WebView* view = opened(server.url("/print.html"));
  ASSERT_NE(view, nullptr);
  // The timer's calls come on top of the load script's: a few of them have been made, and the
  // watcher of the dialogs has looked since.
  auto ticks_past = [&](int n) {
    return wait_for_json(*view, "window.__ticks >= " + std::to_string(n), "true") == "true";
  };
  ASSERT_TRUE(ticks_past(3));
  ASSERT_TRUE(round_trip(*view));
  pump(500ms);
  EXPECT_EQ(dialogs.seen, 0);
  click(*view, 100, 40);
  EXPECT_TRUE(run_until([&] { return dialogs.seen >= 1; }, 20s));
  ASSERT_TRUE(ticks_past(std::stoi(eval_json(*view, "window.__ticks").value_or("0")) + 5));
  ASSERT_TRUE(round_trip(*view));
  pump(500ms);
  EXPECT_EQ(dialogs.seen, 1) << "the timer's calls after the click";
}

// A camera request with simulated devices: the first raises the tab's prompt and is refused;
// once the person allows, the next one is granted.
TEST_F(GtkBrowserLinks, ACameraRequestPromptsThenFollowsTheStoredAnswer) {
  platform().web.simulate_capture_devices(true);
  TestHttpServer server([](const TestRequest&) { return html_page("<p>camera</p>"); });
  platform::WebView* view = opened(server.url("/cam.html"));
  platform().web.simulate_capture_devices(false);
  ASSERT_NE(view, nullptr);
  const std::string ask =
      "(window.__m = 'wait', navigator.mediaDevices.getUserMedia({video: true})"
      ".then(s => (__m = 'granted', s.getTracks().forEach(t => t.stop())),"
      " e => __m = e.name), 1)";
  auto prompt = [&] { return browser().windows.lock()->at(window).tabs.at(0).prompt; };
  ASSERT_TRUE(eval_json(*view, ask));
  EXPECT_EQ(wait_for_json(*view, "__m", "\"NotAllowedError\""), "\"NotAllowedError\"");
  ASSERT_TRUE(prompt());
  EXPECT_EQ(prompt()->site, "127.0.0.1");
  EXPECT_EQ(prompt()->kind, "camera");

  browser::TabEventEnv env = wiring.tab_env();
  ASSERT_TRUE(browser::store_permission_answer(env, tabs().at(0), "127.0.0.1", "camera", true));
  EXPECT_EQ(browser().sites.copy()["127.0.0.1"].perms["camera"], "allow");
  // The engine keeps a page's answer until it loads again.
  ASSERT_TRUE(load(*view, server.url("/cam.html?again")));
  ASSERT_TRUE(eval_json(*view, ask));
  EXPECT_EQ(wait_for_json(*view, "__m", "\"granted\""), "\"granted\"");
}

// A load the network refuses, in a real view: the page before keeps its one visit and its
// stamp, the tab shows the failed address, and the history lists it nowhere.
TEST_F(GtkBrowserLinks, AFailedLoadRecordsNoVisit) {
  TestHttpServer server(
      [](const TestRequest&) { return html_page("<title>Before</title><p>before</p>"); });
  const std::string before = server.url("/before.html");
  platform::WebView* view = opened(before);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(run_until([&] { return browser().history.lock()->size() == 1; }, 10s));
  browser().history.lock()->front().last = 5;
  std::string down;
  {
    TestHttpServer gone([](const TestRequest&) { return html_page(""); });
    down = gone.url("/down.html");
  }
  // The failed load ends, and then the engine's error page loads in its place.
  int finished = 0;
  const auto on_finished = view->handlers().load_finished;
  view->handlers().load_finished = [&finished, on_finished](const std::string& url) {
    ++finished;
    if (on_finished) on_finished(url);
  };
  view->navigate(down);
  const std::string tab = tabs().at(0);
  auto shown = [&] {
    for (const browser::Tab& t : browser().windows.lock()->at(window).tabs) {
      if (t.id == tab) return std::pair(t.url, t.loading);
    }
    return std::pair(std::string(), true);
  };
  ASSERT_TRUE(run_until([&] { return shown() == std::pair(down, false); }, 20s)) << shown().first;
  // The error page is in too; the pause is for a step the browser posted on it.
  EXPECT_TRUE(run_until([&] { return finished >= 2; }, 20s)) << finished;
  view->handlers().load_finished = on_finished;
  ASSERT_TRUE(round_trip(*view));
  pump(500ms);
  EXPECT_EQ(shown(), std::pair(down, false));
  const std::vector<browser::Visit> history = browser().history.copy();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].url, before);
  EXPECT_EQ(history[0].last, 5);
  EXPECT_EQ(history[0].visits, 1u);
}

}  // namespace
}  // namespace qm::platform::gtk::testing
