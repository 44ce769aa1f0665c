// The browser's own windows and tabs on the real backend: titles, the chrome page, placement,
// the tabs' user agent, the web processes behind the views, and the tab scripts against real
// canvases.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "browser/model/browser.h"
#include "browser/model/labels.h"
#include "browser/model/site.h"
#include "browser/opening/browser_windows.h"
#include "browser/state/browser_ui.h"
#include "browser/tabs/tab_shields.h"
#include "browser/tabs/tabs.h"
#include "browser/windows/chrome_state.h"
#include "browser/windows/window_tab_updates.h"
#include "browser/windows/window_title.h"
#include "browser_test_support.h"
#include "config/app_context.h"
#include "config/asset_table.h"
#include "offline/api/offline_runtime.h"
#include "platform/fake/fake_facilities.h"
#include "shields/api/shields_service.h"
#include "shields/content_blocking/content_filter_updates.h"
#include "shields/shields_runtime.h"
#include "support/fake_content_filters.h"
#include "support/test_files.h"
#include "util/worker_pool.h"

namespace qm::platform::gtk::testing {
namespace {

using namespace std::chrono_literals;
using qm::testing::TestHttpServer;
using qm::testing::TestRequest;
using qm::testing::TestResponse;

class GtkBrowserWindows : public ::testing::Test, public RealWindowsApp {
 protected:
  GtkBrowserWindows()
      : browser(browser_env()), ui{app,
                                   browser,
                                   gate,
                                   outside,
                                   tab_events,
                                   menus,
                                   std::make_shared<browser::BrowserShields>(),
                                   &err} {
    serve_chrome_page();
  }
  ~GtkBrowserWindows() override { close_browser_windows(); }
  platform::WebView* first_tab(const std::string& window) {
    const auto tab = browser::active_tab(browser, window, std::nullopt);
    return tab ? platform().windows.web_view(*tab) : nullptr;
  }

  browser::Browser browser;
  offline::PlaceholderOfflineRuntime gate;
  std::ostringstream err;
  browser::NoBrowserOutside outside;
  browser::NoTabEvents tab_events;
  browser::NoMenuBars menus;
  browser::BrowserUi ui;
};

TEST_F(GtkBrowserWindows, WindowsHaveTheirTitlesChromePageAndPlace) {
  TestHttpServer server([](const TestRequest&) {
    return html_page("<body style='background:#ff8800;margin:0'><h1>tab</h1></body>");
  });
  const auto plain = browser::create_browser_window(ui, false, server.url("/plain.html"));
  ASSERT_TRUE(plain) << err.str();
  platform::Window* w = platform().windows.window(*plain);
  w->set_position({100, 100});
  ASSERT_TRUE(run_until(
      [&] {
        return w->is_focused() && w->position() == Point{100, 100};
      },
      20s))
      << w->position().x << "," << w->position().y;
  const auto priv = browser::create_browser_window(ui, true, server.url("/private.html"));
  ASSERT_TRUE(priv) << err.str();
  platform::Window* p = platform().windows.window(*priv);
  // A page without a title of its own names the window by its address.
  EXPECT_EQ(w->title(), server.url("/plain.html") + " — Quillmark Browser");
  EXPECT_EQ(p->title(), "Quillmark Browser — Private");
  EXPECT_TRUE(run_until(
      [&] {
        return p->position() == Point{128, 128};
      },
      20s))
      << p->position().x << "," << p->position().y;

  for (const auto& [label, query] : {std::pair{*plain, "0"}, std::pair{*priv, "1"}}) {
    platform::WebView* chrome = platform().windows.web_view(*browser::chrome_label(label));
    ASSERT_NE(chrome, nullptr);
    EXPECT_EQ(wait_for_json(*chrome, "location.search", std::string("\"?private=") + query + "\""),
              std::string("\"?private=") + query + "\"");
    platform::WebView* tab = first_tab(label);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(wait_for_json(*tab, "navigator.userAgent", "\"" + std::string(kSafariAgent) + "\""),
              "\"" + std::string(kSafariAgent) + "\"");
  }
  // The tab shows below the chrome strip, which is transparent where its page paints nothing.
  const Point origin = inner_origin(*w);
  w->focus();
  EXPECT_TRUE(shows(origin.x + 640, origin.y + 500, 0xff8800));
  EXPECT_TRUE(painted(*platform().windows.web_view(*browser::chrome_label(*plain))));
  screenshot("browser-window");
  EXPECT_TRUE(err.str().empty()) << err.str();
}

// A tab opened in front, as a hand-over opens one, names the window at once: its page may never
// name itself.
TEST_F(GtkBrowserWindows, TheWindowTitleFollowsANewTabAtOnce) {
  TestHttpServer server([](const TestRequest& r) {
    if (r.path() == "/named.html") return html_page("<title>Alpha</title><h1>named</h1>");
    return html_page("<h1>untitled</h1>");
  });
  const auto w = browser::create_browser_window(ui, false, server.url("/named.html"));
  ASSERT_TRUE(w) << err.str();
  platform::Window* native = platform().windows.window(*w);
  ASSERT_TRUE(run_until([&] { return native->title() == "Alpha — Quillmark Browser"; }, 20s))
      << native->title();
  const std::string untitled = server.url("/untitled.html");
  ASSERT_TRUE(browser::create_tab(ui, *w, untitled, true));
  EXPECT_EQ(native->title(), untitled + " — Quillmark Browser");
}

// Which views a web process draws, found by ending each process in turn: the views whose page
// comes back afresh were its own. The chrome of the two plain windows is drawn by one process;
// every tab and the private window's chrome, in a store of its own, keep a process each.
TEST_F(GtkBrowserWindows, PlainWindowsShareOneChromeProcessAndEveryTabKeepsItsOwn) {
  TestHttpServer server(
      [](const TestRequest& r) { return html_page("<h1>" + r.path() + "</h1>"); });
  const auto one = browser::create_browser_window(ui, false, server.url("/one.html"));
  const auto two = browser::create_browser_window(ui, false, server.url("/two.html", "localhost"));
  const auto priv = browser::create_browser_window(ui, true, server.url("/three.html"));
  ASSERT_TRUE(one && two && priv) << err.str();
  std::map<std::string, platform::WebView*> views;
  for (const std::string& w : {*one, *two, *priv}) {
    views[*browser::chrome_label(w)] = platform().windows.web_view(*browser::chrome_label(w));
    views[*browser::active_tab(browser, w, std::nullopt)] = first_tab(w);
  }
  for (auto& [label, view] : views) {
    ASSERT_NE(view, nullptr) << label;
    EXPECT_EQ(wait_for_json(*view, "location.protocol !== 'about:' && document.readyState",
                            "\"complete\""),
              "\"complete\"")
        << label;
  }
  for (auto& [label, view] : views) EXPECT_TRUE(painted(*view)) << label;
  screenshot("browser-windows-one-chrome-process");

  std::vector<std::set<std::string>> drawn_by;
  for (int pid : web_processes()) {
    for (auto& [label, view] : views) ASSERT_EQ(eval_json(*view, "(window.__qmMark = 1)"), "1");
    kill(pid, SIGKILL);
    std::set<std::string> ended;
    // Every view answers again, from the document it kept or from its page loaded anew.
    const bool back = run_until(
        [&] {
          ended.clear();
          for (auto& [label, view] : views) {
            if (view->is_loading()) return false;
            const auto r = eval_json(
                *view,
                "window.__qmMark === 1 || location.protocol !== 'about:' && document.readyState",
                5s);
            if (r == "\"complete\"")
              ended.insert(label);
            else if (r != "true")
              return false;
          }
          return !ended.empty();
        },
        60s);
    if (back) drawn_by.push_back(ended);  // else the process drew none of them
  }
  std::vector<std::set<std::string>> want = {
      {*browser::chrome_label(*one), *browser::chrome_label(*two)}};
  for (const std::string& w : {*one, *two, *priv})
    want.push_back({*browser::active_tab(browser, w, std::nullopt)});
  want.push_back({*browser::chrome_label(*priv)});
  std::sort(drawn_by.begin(), drawn_by.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(drawn_by, want);
}

// The same canvas read twice through the tab scripts: noised afresh each time, unless the
// site's fingerprinting protection is off; the page itself cannot switch it off.
TEST_F(GtkBrowserWindows, TabScriptsNoiseCanvasReadsBeforeThePagesScripts) {
  TestHttpServer server([](const TestRequest& r) {
    const std::string size = r.path() == "/big.html" ? "2000" : "120";
    return html_page("<body><canvas id=c width=" + size + " height=" + size + R"(></canvas>
      <iframe src="/frame.html"></iframe><script>
        var c = document.getElementById('c'), g = c.getContext('2d');
        for (var i = 0; i < 12; i++) { g.fillStyle = 'hsl(' + i * 30 + ',80%,50%)';
          g.fillRect(i * 10, 0, 10, 120); }
        window.__tried = (window.__qmFp = false);
        window.__reads = [c.toDataURL(), c.toDataURL()];
        var d1 = g.getImageData(0, 0, 120, 120).data, d2 = g.getImageData(0, 0, 120, 120).data;
        var diff = 0; for (var j = 0; j < d1.length; j++) if (d1[j] !== d2[j]) diff++;
        window.__pixelDiff = diff;
      </script></body>)");
  });
  struct Case {
    const char* path;
    bool protection_on;
    bool reads_differ;
  };
  const Case cases[] = {
      {"/small.html", true, true},
      {"/small.html", false, false},
      {"/big.html", true, false},  // 4,000,000 pixels: toDataURL passes it through
  };
  const auto window = browser::create_browser_window(ui, false, std::nullopt);
  ASSERT_TRUE(window);
  platform::WebView* tab = first_tab(*window);
  for (const Case& c : cases) {
    browser.sites.lock()->insert_or_assign("127.0.0.1",
                                           browser::Site{.fingerprinting = c.protection_on});
    ASSERT_TRUE(load(*tab, server.url(c.path))) << c.path;
    EXPECT_EQ(eval_json(*tab, "window.__reads[0] !== window.__reads[1]"),
              c.reads_differ ? "true" : "false")
        << c.path << " " << c.protection_on;
    // getImageData is noised at every size while protection is on.
    EXPECT_EQ(eval_json(*tab, "window.__pixelDiff > 0"), c.protection_on ? "true" : "false")
        << c.path;
    EXPECT_EQ(eval_json(*tab, "window.__qmFp"), c.protection_on ? "true" : "false");
  }
}

TEST_F(GtkBrowserWindows, GraphicsNamesAreMaskedAndTheReportersStayInTheTopFrame) {
  TestHttpServer server([](const TestRequest& r) {
    if (r.path() == "/frame.html") {
      return html_page(
          "<script>parent.postMessage(JSON.stringify({count: "
          "typeof window.__qmCount, fp: window.__qmFpInstalled === true, drm: "
          "window.__qmDrm === true}), '*')</script>");
    }
    return html_page(R"(<script>
      window.__frame = null;
      addEventListener('message', function (e) { window.__frame = JSON.parse(e.data); });
      var gl = document.createElement('canvas').getContext('webgl');
      var ext = gl && gl.getExtension('WEBGL_debug_renderer_info');
      window.__gl = ext ? [gl.getParameter(ext.UNMASKED_VENDOR_WEBGL),
                           gl.getParameter(ext.UNMASKED_RENDERER_WEBGL)] : null;
    </script><iframe src="/frame.html"></iframe>)");
  });
  const auto window = browser::create_browser_window(ui, false, server.url("/top.html"));
  ASSERT_TRUE(window);
  platform::WebView* tab = first_tab(*window);
  ASSERT_TRUE(run_until([&] { return eval_json(*tab, "!!window.__frame") == "true"; }, 30s));
  EXPECT_EQ(eval_json(*tab, "JSON.stringify(window.__frame)"),
            R"("{\"count\":\"undefined\",\"fp\":true,\"drm\":false}")");
  EXPECT_EQ(eval_json(*tab, "window.__qmCount"), "true");
  const auto gl = eval_json(*tab, "window.__gl");
  if (gl != "null") {
    EXPECT_EQ(gl, R"(["Apple Inc.","Apple GPU"])");
  }
}

// A private window's tabs keep their cookies to themselves; plain tabs share one store.
TEST_F(GtkBrowserWindows, APrivateWindowsCookiesReachNoOtherWindow) {
  TestHttpServer server([](const TestRequest&) { return html_page("<p>cookies</p>"); });
  const std::string page = server.url("/c.html");
  const auto priv = browser::create_browser_window(ui, true, page);
  const auto other_priv = browser::create_browser_window(ui, true, page);
  const auto plain = browser::create_browser_window(ui, false, page);
  ASSERT_TRUE(priv && other_priv && plain) << err.str();
  // The page, not the empty document before it, has loaded.
  const std::string shown = "\"" + page + " complete\"";
  auto loaded = [&](platform::WebView& v) {
    return wait_for_json(v, "location.href + ' ' + document.readyState", shown) == shown;
  };
  platform::WebView* secret = first_tab(*priv);
  ASSERT_TRUE(loaded(*secret));
  ASSERT_TRUE(eval_json(*secret, "(document.cookie = 'who=private; path=/', 1)"));
  ASSERT_EQ(wait_for_json(*secret, "document.cookie", "\"who=private\""), "\"who=private\"");
  // A second tab of the same window shares them.
  const auto sibling = browser::create_tab(ui, *priv, page, true);
  ASSERT_TRUE(sibling);
  platform::WebView* sib = platform().windows.web_view(*sibling);
  ASSERT_TRUE(loaded(*sib));
  EXPECT_EQ(wait_for_json(*sib, "document.cookie", "\"who=private\""), "\"who=private\"");
  for (const std::string& window : {*other_priv, *plain}) {
    platform::WebView* tab = first_tab(window);
    ASSERT_TRUE(loaded(*tab)) << window;
    EXPECT_EQ(eval_json(*tab, "document.cookie"), "\"\"") << window;
  }
}

// Shields at work: the lists of a shipped set, compiled by the engine's store, block an image of
// a listed host (which the tab counts and its server never sees) and hide by the site's level.
TEST_F(GtkBrowserWindows, ShieldsBlockCountAndHideByTheSitesLevel) {
  TestHttpServer images([](const TestRequest&) {
    return TestResponse{
        .headers = {{"Content-Type", "image/svg+xml"}},
        .body = R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"/>)"};
  });
  const std::string page = "<div class=ad>ad</div><div class=nag>nag</div><img id=img src='" +
                           images.url("/banner.svg", "localhost") + "'>";
  TestHttpServer pages([&](const TestRequest&) { return html_page(page); });

  const auto lists = dir.path() / "share" / "resources" / "blocklists";
  std::filesystem::create_directories(lists);
  const auto write = [&](const char* name, const std::string& text) {
    std::ofstream(lists / name) << text;
  };
  write("latest.json", R"({"version": "t1", "files": []})");
  write("easylist.txt", "||localhost^$image\n##.ad\n");
  write("torvel-annoyance.txt", "##.nag\n");
  shields::ShieldsSettings settings;
  settings.folders = {dir.path() / "data", dir.path() / "share"};
  shields::ShieldsRuntime runtime(std::move(settings));
  shields::ContentFilterUpdates filters(runtime, facilities.loop, facilities.web,
                                        dir.path() / "filters", "9.9.9",
                                        util::WorkerPool::global());
  // The tabs' shields go before the filters they listen to, however the test ends.
  struct Detach {
    browser::BrowserUi& ui;
    ~Detach() { ui.shields = std::make_shared<browser::BrowserShields>(); }
  } detach{ui};
  ui.shields = std::make_shared<browser::TabShields>(runtime, filters);

  const auto window = browser::create_browser_window(ui, false, "about:blank");
  ASSERT_TRUE(window) << err.str();
  ASSERT_TRUE(run_until([&] { return !filters.filters_for({.annoyances = true}).empty(); }, 60s))
      << "the shipped set's rules are compiled";

  struct Case {
    const char* level;
    std::uint32_t ads;
    bool image_served;
    const char* ad_display;
    const char* nag_display;
  };
  const Case cases[] = {
      {"standard", 1, false, "\"none\"", "\"block\""},
      {"aggressive", 1, false, "\"none\"", "\"none\""},
      {"off", 0, true, "\"block\"", "\"block\""},
  };
  for (const Case& c : cases) {
    browser.sites.lock()->insert_or_assign("127.0.0.1", browser::Site{.shields = c.level});
    const std::size_t served = images.requests("/banner.svg").size();
    const auto tab = browser::create_tab(ui, *window, pages.url("/page.html"), true);
    ASSERT_TRUE(tab);
    platform::WebView* view = platform().windows.web_view(*tab);
    ASSERT_NE(view, nullptr);
    const std::string shown = c.image_served ? "8" : "0";
    ASSERT_EQ(wait_for_json(*view,
                            "(function(){var i=document.getElementById('img');"
                            "return i&&i.complete?String(i.naturalWidth):'';})()",
                            "\"" + shown + "\""),
              "\"" + shown + "\"")
        << c.level;
    EXPECT_EQ(eval_json(*view, "getComputedStyle(document.querySelector('.ad')).display"),
              c.ad_display)
        << c.level;
    EXPECT_EQ(eval_json(*view, "getComputedStyle(document.querySelector('.nag')).display"),
              c.nag_display)
        << c.level;
    if (c.ads > 0) {
      EXPECT_TRUE(run_until([&] { return browser::tab_counts(browser, *tab)->first == c.ads; }))
          << c.level;
    } else {
      // What the page reported came in before its answer; a while for a count posted later.
      ASSERT_TRUE(round_trip(*view));
      pump(500ms);
    }
    EXPECT_EQ(browser::tab_counts(browser, *tab), std::pair(c.ads, 0u)) << c.level;
    EXPECT_EQ(images.requests("/banner.svg").size(), served + (c.image_served ? 1 : 0)) << c.level;
  }
}

// Ads by host name: whatever goes to "ads.invalid".
class AdsByHost final : public shields::UnavailableShieldsService {
 public:
  shields::RequestVerdict decide_request(const shields::PageRequest& r) override {
    return r.url.find("ads.invalid") != std::string::npos ? shields::RequestVerdict::kAd
                                                          : shields::RequestVerdict::kAllowed;
  }
  std::optional<std::string> lists_version() override { return "1"; }  // built
};

// A frame of another site posts failed requests and a DRM failure to the shields handler, also
// with a made-up key, and the page's own script posts one without a key: none of it counts or
// raises the DRM bar; the top document's own failed image counts once.
TEST_F(GtkBrowserWindows, OnlyTheTopDocumentsOwnReportsCount) {
  const std::string forge = R"(<script>
    var h = window.webkit.messageHandlers.qmshields;
    for (var i = 0; i < 20; i++)
      h.postMessage(JSON.stringify({u: 'http://ads.invalid/' + i, t: 'image', p: location.href}));
    h.postMessage(JSON.stringify({u: 'http://ads.invalid/k', t: 'image', p: '',
                                  k: '0123456789abcdef0123456789abcdef'}));
    h.postMessage(JSON.stringify({drm: 'denied', ks: 'com.widevine.alpha', d: ''}));
  </script>)";
  TestHttpServer frames([&](const TestRequest&) {
    return html_page(forge + "<script>parent.postMessage('sent', '*')</script>");
  });
  TestHttpServer pages([&](const TestRequest&) {
    return html_page(forge + R"(<script>
        window.__sent = false;
        addEventListener('message', function (e) { window.__sent = e.data === 'sent'; });
      </script><img src="http://ads.invalid/own.png"><iframe src=")" +
                     frames.url("/frame.html", "localhost") + R"("></iframe>)");
  });
  AdsByHost service;
  qm::testing::FakeContentFilters filters;
  struct Detach {
    browser::BrowserUi& ui;
    ~Detach() { ui.shields = std::make_shared<browser::BrowserShields>(); }
  } detach{ui};
  ui.shields = std::make_shared<browser::TabShields>(service, filters);

  const auto window = browser::create_browser_window(ui, false, pages.url("/top.html"));
  ASSERT_TRUE(window) << err.str();
  platform::WebView* view = first_tab(*window);
  ASSERT_TRUE(run_until([&] { return eval_json(*view, "window.__sent") == "true"; }, 30s));
  const auto tab = *browser::active_tab(browser, *window, std::nullopt);
  EXPECT_TRUE(run_until([&] { return browser::tab_counts(browser, tab)->first >= 1; }, 20s));
  // The forged reports came in before the frame's word to its parent, and so before the answer
  // that saw it; a while for a count posted later.
  ASSERT_TRUE(round_trip(*view));
  pump(500ms);
  EXPECT_EQ(browser::tab_counts(browser, tab), std::pair(1u, 0u));
  bool prompted = true;
  for (const auto& [label, w] : *browser.windows.lock()) {
    for (const browser::Tab& t : w.tabs) {
      if (t.id == tab) prompted = t.prompt.has_value();
    }
  }
  EXPECT_FALSE(prompted);
}

// The tab's title on its record.
std::string tab_title(browser::Browser& b, const std::string& tab) {
  for (const auto& [label, w] : *b.windows.lock()) {
    for (const browser::Tab& t : w.tabs) {
      if (t.id == tab) return t.title;
    }
  }
  return "<no tab>";
}

// A local file whose document has no title of its own shows its file name, also after a titled
// page in the same tab.
TEST_F(GtkBrowserWindows, ALocalFileTabKeepsItsFileName) {
  TestHttpServer server(
      [](const TestRequest&) { return html_page("<title>Titled</title><p>words</p>"); });
  const auto w = browser::create_browser_window(ui, false, server.url("/titled.html"));
  ASSERT_TRUE(w) << err.str();
  const std::string tab = *browser::active_tab(browser, *w, std::nullopt);
  ASSERT_TRUE(run_until([&] { return tab_title(browser, tab) == "Titled"; }, 30s));
  const std::filesystem::path file = dir.path() / "notes.txt";
  std::ofstream(file) << "plain words\n";
  browser::open_local_file_in_browser(ui, file.string(), tab);
  platform::WebView* view = platform().windows.web_view(tab);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(
      run_until([&] { return view->url().starts_with("file:") && !view->is_loading(); }, 30s));
  EXPECT_TRUE(run_until([&] { return tab_title(browser, tab) == "notes.txt"; }, 30s))
      << tab_title(browser, tab);
}

// A window opened on the new-tab page hands the keys to its address field once its chrome page
// has loaded.
TEST_F(GtkBrowserWindows, ANewWindowOnTheNewTabPageFocusesItsAddressField) {
  const auto w = browser::create_browser_window(ui, false, std::nullopt);
  ASSERT_TRUE(w) << err.str();
  platform::WebView* chrome = platform().windows.web_view(*browser::chrome_label(*w));
  ASSERT_NE(chrome, nullptr);
  EXPECT_EQ(
      wait_for_json(*chrome, "document.activeElement && document.activeElement.id", "\"url\""),
      "\"url\"");
  EXPECT_EQ(platform().windows.window(*w)->focused_web_view(), chrome);
}

}  // namespace
}  // namespace qm::platform::gtk::testing
