// The chrome operations and the browser menu bar on real windows and web views: keys of the
// menu bar open and close tabs and switch full screen, the Edit items act in the focused page,
// "devtools" opens the inspector, "zoom" zooms the page, "drag" moves the window with a held
// button and "find" shows the engine's count in the find bar; Back, Forward, Stop and Find are
// the engine's, which the page can neither stop nor watch.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "browser/commands/chrome_ops.h"
#include "browser/commands/ui_chrome_host.h"
#include "browser/menu/browser_menu.h"
#include "browser/model/labels.h"
#include "browser/omnibox/suggester.h"
#include "browser/opening/browser_windows.h"
#include "browser/state/browser_outside.h"
#include "browser/state/browser_state.h"
#include "browser/state/browser_ui.h"
#include "browser/tabs/tab_shields.h"
#include "browser/tabs/tabs.h"
#include "browser/windows/chrome_state.h"
#include "browser/windows/layout.h"
#include "browser_test_support.h"
#include "offline/api/offline_runtime.h"
#include "platform/gtk/web/web_view.h"
#include "support/run_until.h"

namespace qm::platform::gtk::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using qm::testing::TestHttpServer;
using qm::testing::TestRequest;

class GtkBrowserHost : public ::testing::Test, public RealWindowsApp {
 protected:
  GtkBrowserHost()
      : holder(browser_env()),
        ui{app,
           *holder.browser_state(),
           gate,
           links,
           tab_events,
           menus,
           std::make_shared<browser::BrowserShields>(),
           &err} {
    serve_chrome_page();
    platform().windows.set_menu_handler(
        [this](const std::string&, const std::string& id) { menu.command(id); });
    // As the program does: the views follow the content area.
    relayout =
        platform().windows.add_event_handler([this](const std::string& label, WindowEvent& event) {
          if (event.kind == WindowEvent::Kind::content_resized)
            browser::layout_browser_window(ui, label);
        });
  }
  ~GtkBrowserHost() override {
    platform().windows.set_menu_handler({});
    platform().windows.remove_event_handler(relayout);
    close_browser_windows();
  }
  browser::Browser& browser() { return ui.browser; }
  std::size_t tab_count() { return browser::all_tab_labels(browser()).size(); }
  platform::WebView* active_view(const std::string& window) {
    const auto tab = browser::active_tab(browser(), window, std::nullopt);
    return tab ? platform().windows.web_view(*tab) : nullptr;
  }
  // A focused window on a page of the server.
  platform::Window* focused_window(const std::string& url) {
    const auto label = browser::create_browser_window(ui, false, url);
    EXPECT_TRUE(label) << err.str();
    if (!label) return nullptr;
    window = *label;
    platform::Window* w = platform().windows.window(window);
    EXPECT_TRUE(run_until([&] { return w->is_focused() && w->content_size(); }, 20s));
    EXPECT_TRUE(load(*active_view(window), url));
    active_view(window)->focus();
    EXPECT_TRUE(page_focused(*active_view(window)));
    return w;
  }

  browser::BrowserStateHolder holder;
  offline::PlaceholderOfflineRuntime gate;
  std::ostringstream err;
  browser::NoBrowserOutside links;
  browser::NoTabEvents tab_events;
  browser::RecordMenuBars menus;
  browser::BrowserUi ui;
  browser::NoSuggester suggester;
  browser::UiChromeHost host{[this]() -> browser::BrowserUi& { return ui; }};
  browser::ChromeOps ops{holder, host, links, suggester, util::WorkerPool::global(), "1.0.0"};
  browser::BrowserMenuCommands menu{holder, host, ops, links};
  std::string window;
  std::uint64_t relayout = 0;
  TestHttpServer server{[](const TestRequest&) {
    return html_page(
        "<body style='margin:0;background:#3366cc'><input id=f value=copied autofocus>"
        "<div style='width:3000px;height:20px'></div></body>");
  }};
};

TEST_F(GtkBrowserHost, MenuKeysOpenAndCloseTabsAndSwitchFullScreen) {
  platform::Window* w = focused_window(server.url("/a.html"));
  ASSERT_NE(w, nullptr);
  xdotool("key --clearmodifiers ctrl+t");
  ASSERT_TRUE(run_until([&] { return tab_count() == 2; }, 20s)) << tab_count();
  xdotool("key --clearmodifiers ctrl+w");
  ASSERT_TRUE(run_until([&] { return tab_count() == 1; }, 20s)) << tab_count();
  for (bool on : {true, false}) {
    xdotool("key --clearmodifiers F11");
    EXPECT_TRUE(run_until([&] { return w->is_fullscreen() == on; }, 20s)) << on;
    // The tab fills the content area of the window's new size.
    EXPECT_TRUE(run_until(
        [&] {
          return active_view(window)->bounds().width == w->content_size()->width &&
                 (w->content_size()->width > 1280) == on;
        },
        20s))
        << active_view(window)->bounds().width << " " << w->content_size()->width;
    if (on) {
      EXPECT_TRUE(painted(*active_view(window)));
      screenshot("browser_fullscreen");
    }
  }
  EXPECT_TRUE(err.str().empty()) << err.str();
}

TEST_F(GtkBrowserHost, EditItemsCopyFromTheFocusedPage) {
  platform::Window* w = focused_window(server.url("/a.html"));
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(eval_json(*active_view(window), "(document.getElementById('f').focus(), true)"),
            "true");
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, "before", -1);
  EXPECT_TRUE(menu.command("br:select_all"));
  EXPECT_TRUE(menu.command("br:copy"));
  auto copied = [&] {
    GCharPtr text(gtk_clipboard_wait_for_text(clipboard));
    return text ? std::string(text.get()) : std::string();
  };
  EXPECT_TRUE(run_until([&] { return copied() == "copied"; }, 10s)) << copied();
  // Ctrl+C in the field copies too: the menu takes no editing key.
  gtk_clipboard_set_text(clipboard, "before", -1);
  xdotool("key --clearmodifiers ctrl+a ctrl+c");
  EXPECT_TRUE(run_until([&] { return copied() == "copied"; }, 10s)) << copied();
}

TEST_F(GtkBrowserHost, DevtoolsOpensTheInspectorAndZoomZoomsThePage) {
  platform::Window* w = focused_window(server.url("/a.html"));
  ASSERT_NE(w, nullptr);
  auto* tab = dynamic_cast<gtk::WebView*>(active_view(window));
  ASSERT_NE(tab, nullptr);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(WEBKIT_WEB_VIEW(tab->widget()));
  EXPECT_EQ(webkit_web_inspector_get_web_view(inspector), nullptr);
  ops.run(window, "devtools", json());
  EXPECT_TRUE(
      run_until([&] { return webkit_web_inspector_get_web_view(inspector) != nullptr; }, 30s));
  webkit_web_inspector_close(inspector);

  const std::string width = "window.innerWidth";
  const double before = std::stod(*eval_json(*tab, width));
  ops.run(window, "zoom", json{{"delta", 1.0}});
  EXPECT_DOUBLE_EQ(tab->zoom(), 2.0);
  // The page lays out in CSS pixels twice the size: half as many fit across.
  EXPECT_EQ(wait_for_json(
                *tab, "Math.round(" + width + " * 2 / " + std::to_string(before) + " * 10)", "10"),
            "10");
  ops.run(window, "zoom", json{{"delta", 0.0}});
  EXPECT_EQ(wait_for_json(*tab, width, std::to_string(static_cast<int>(before))),
            std::to_string(static_cast<int>(before)));
}

TEST_F(GtkBrowserHost, DragMovesTheWindowOnlyWhileTheButtonIsHeld) {
  platform::Window* w = focused_window(server.url("/a.html"));
  ASSERT_NE(w, nullptr);
  w->set_position({100, 100});
  ASSERT_TRUE(run_until([&] { return w->position() == Point{100, 100}; }, 20s));
  // Without a press nothing moves. The window manager would move it in its own time and tells
  // nobody it won't: a while after the request has reached it.
  ops.run(window, "drag", json());
  input_handled();
  pump(300ms);
  EXPECT_EQ(w->position(), (Point{100, 100}));

  auto* chrome =
      dynamic_cast<gtk::WebView*>(platform().windows.web_view(*browser::chrome_label(window)));
  ASSERT_NE(chrome, nullptr);
  // The chrome strip lies in the content area, below the menu bar.
  const Point o = inner_origin(*w);
  const int menu_bar = w->inner_size().height - w->content_size()->height;
  const Rect strip = chrome->bounds();
  const int x = o.x + strip.x + strip.width - 40, y = o.y + menu_bar + strip.y + 20;
  xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1");
  ASSERT_TRUE(run_until([&] { return chrome->last_press().has_value(); }, 10s));
  ops.run(window, "drag", json());
  // The window manager takes the pointer over in its own time and tells no client when.
  input_handled();
  pump(300ms);
  for (int step = 1; step <= 6; ++step) {
    xdotool("mousemove --sync " + std::to_string(x + step * 20) + " " +
            std::to_string(y + step * 10));
    pump(50ms);  // a hand's pace, which the window manager follows step by step
  }
  xdotool("mouseup 1");
  EXPECT_TRUE(run_until([&] { return w->position().x >= 200 && w->position().y >= 140; }, 10s))
      << w->position().x << "," << w->position().y;

  // The press is over: a later drag leaves the window where it is.
  const Point settled = w->position();
  ops.run(window, "drag", json());
  xdotool("mousemove --sync " + std::to_string(x + 300) + " " + std::to_string(y + 200));
  // The window manager has had the move; a wrong drag would follow it in the window manager's
  // own time.
  input_handled();
  pump(500ms);
  EXPECT_EQ(w->position(), settled);
}

// The page does what it can to see the find text: its own window.find, message listeners, a
// fake count of its own. The count shown is the engine's, and its server never hears the word.
// (The engine selects the match it shows, so the page's selection holds that word of its own.)
TEST_F(GtkBrowserHost, FindShowsTheEnginesCountAndThePageSeesNothing) {
  // Kept for the run: the fixture's windows hold the tab shields until its end.
  static shields::UnavailableShieldsService service;
  static shields::UnavailableContentFilters filters;
  ui.shields = std::make_shared<browser::TabShields>(service, filters);
  TestHttpServer pages([](const TestRequest&) {
    return html_page(
        "<p>kiwi pear</p><p>Kiwi, and kiwi again</p><script>"
        "function tell(what) { fetch('/heard?w=' + encodeURIComponent(String(what))); }"
        "window.find = function (q) { tell(q); return true; };"
        "addEventListener('message', function (e) { tell(e.data); });"
        "var h = window.webkit && window.webkit.messageHandlers;"
        "if (h && h.qmshields) { var post = h.qmshields.postMessage.bind(h.qmshields);"
        " h.qmshields.postMessage = function (m) { tell(m); post('{\"find\":7}'); }; }"
        "</script>");
  });
  ASSERT_NE(focused_window(pages.url("/fruit.html")), nullptr);
  platform::WebView* chrome = platform().windows.web_view(*browser::chrome_label(window));
  ASSERT_NE(chrome, nullptr);
  const std::string count = "document.getElementById('findn').textContent";
  // The bar takes counts once its page has loaded.
  ASSERT_EQ(wait_for_json(*chrome, "!!(window.__B && window.__B.findResult)", "true"), "true");
  // What the page posts unasked never reaches the bar.
  ASSERT_EQ(eval_json(*active_view(window),
                      "window.webkit.messageHandlers.qmshields.postMessage('{\"find\":7}'),1"),
            "1");
  // The message is in before the tab's answer; what the bar was sent on it is in before the
  // chrome's. The pause is for a step posted in between.
  ASSERT_TRUE(round_trip(*active_view(window)));
  ASSERT_TRUE(round_trip(*chrome));
  pump(500ms);
  EXPECT_EQ(eval_json(*chrome, count), "\"\"");
  const struct {
    const char* q;
    const char* shown;
  } cases[] = {{"kiwi", "\"3 matches\""}, {"PEAR", "\"1 matches\""}, {"plum", "\"No matches\""}};
  for (const auto& c : cases) {
    // As the bar asks: with the text in its field.
    ASSERT_TRUE(
        eval_json(*chrome, "document.getElementById('findq').value = " + json(c.q).dump() + ", 1"));
    ops.run(window, "find", json{{"q", c.q}});
    EXPECT_EQ(wait_for_json(*chrome, count, c.shown), c.shown) << c.q;
  }
  // A request the page makes now comes after any it made on the words; the pause is for one
  // still on its way.
  ASSERT_TRUE(eval_json(*active_view(window), "(tell('after'), 1)"));
  EXPECT_TRUE(run_until(
      [&] {
        for (const TestRequest& r : pages.requests("/heard"))
          if (r.target == "/heard?w=after") return true;
        return false;
      },
      20s));
  pump(500ms);
  for (const TestRequest& r : pages.requests("/heard")) {
    for (const char* word : {"kiwi", "PEAR", "plum"})
      EXPECT_EQ(r.target.find(word), std::string::npos) << r.target;
  }
}

// A page that takes history.back, history.forward and window.stop for itself still goes Back
// and Forward, and Stop ends its load.
TEST_F(GtkBrowserHost, BackForwardAndStopAreTheBrowsersNotThePages) {
  // The slow page is answered only once the test lets it: a stop is not mistaken for its end.
  std::atomic<bool> answer_slow{false}, slow_answered{false};
  TestHttpServer pages([&answer_slow, &slow_answered](const TestRequest& r) {
    if (r.path() == "/slow.html") {
      qm::testing::run_until([&] { return answer_slow.load(); }, std::chrono::seconds(60));
      slow_answered = true;
      return html_page("<p>slow</p>");
    }
    if (r.path() == "/first.html") return html_page("<p>first</p>");
    return html_page(
        "<p>trap</p><script>history.back = function () {}; history.forward = function () {};"
        "window.stop = function () {};</script>");
  });
  ASSERT_NE(focused_window(pages.url("/first.html")), nullptr);
  platform::WebView* view = active_view(window);
  ASSERT_TRUE(load(*view, pages.url("/trap.html")));
  // The engine drops a step asked for before the last one has settled in its history.
  ASSERT_TRUE(run_until([&] { return view->can_go_back() && !view->is_loading(); }, 10s));
  ops.run(window, "back", json());
  EXPECT_TRUE(run_until([&] { return view->url() == pages.url("/first.html"); }, 10s))
      << view->url();
  ASSERT_TRUE(run_until([&] { return view->can_go_forward() && !view->is_loading(); }, 10s));
  ops.run(window, "forward", json());
  EXPECT_TRUE(run_until([&] { return view->url() == pages.url("/trap.html"); }, 10s))
      << view->url();
  ASSERT_TRUE(run_until([&] { return view->can_go_back() && !view->is_loading(); }, 10s));
  ASSERT_TRUE(eval_json(*view, "(location.href = '/slow.html', 1)"));
  // Stopped once the server holds the request: a stop before it is sent leaves nothing to answer.
  ASSERT_TRUE(
      run_until([&] { return view->is_loading() && !pages.requests("/slow.html").empty(); }, 30s));
  ops.run(window, "stop", json());
  EXPECT_TRUE(run_until([&] { return !view->is_loading(); }, 30s));
  // The answer that comes after the stop is not shown.
  answer_slow = true;
  // Answered, and the view has been through its page since; the pause is for the answer's way
  // through the engine.
  ASSERT_TRUE(run_until([&] { return slow_answered.load(); }, 10s));
  ASSERT_TRUE(round_trip(*view));
  pump(1500ms);
  EXPECT_NE(view->url(), pages.url("/slow.html"));
}

// The toolkit's tooltip window, when one is on the screen.
bool tooltip_shown() {
  bool shown = false;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    if (g_strcmp0(G_OBJECT_TYPE_NAME(w), "GtkTooltipWindow") == 0 && gtk_widget_get_mapped(w))
      shown = true;
  }
  g_list_free(tops);
  return shown;
}

// The pointer rests on the shields button until its tooltip shows, clicks it and moves a little
// while the panel's answer is on its way, as a hand does: once the panel is open, no tooltip
// covers its switch. Closed again, the button has its tooltip back.
TEST_F(GtkBrowserHost, AnOpenPanelHidesItsButtonsTooltip) {
  platform().web.set_command_handler([this](PageCall call, Reply reply) {
    const json args = json::parse(call.args_json, nullptr, false);
    if (call.command != "browser_chrome" || !args.is_object()) return reply.reject("forbidden");
    const core::Answer a = ops.run(call.window_label, args.value("op", ""),
                                   args.contains("args") ? args["args"] : json::object());
    auto send = [a, reply] { a.ok ? reply.resolve(a.text) : reply.reject(a.text); };
    // The panel's facts come late, as from a busy program.
    if (args.value("op", "") == "shields_info")
      return (void)platform().loop.add_timer(1500, false, send);
    send();
  });
  platform::Window* w = focused_window(server.url("/a.html"));
  ASSERT_NE(w, nullptr);
  platform::WebView* chrome = platform().windows.web_view(*browser::chrome_label(window));
  ASSERT_NE(chrome, nullptr);
  ASSERT_EQ(wait_for_json(*chrome, "!document.getElementById('shield').hidden", "true"), "true");
  const auto box = json::parse(
      *eval_json(*chrome,
                 "(function(){var r=document.getElementById('shield').getBoundingClientRect();"
                 "return [Math.round(r.left+r.width/2),Math.round(r.top+r.height/2)];})()"));
  const Point o = inner_origin(*w);
  const int menu_bar = w->inner_size().height - w->content_size()->height;
  const int x = o.x + box[0].get<int>(), y = o.y + menu_bar + box[1].get<int>();
  auto move_to = [](int px, int py) {
    xdotool("mousemove --sync " + std::to_string(px) + " " + std::to_string(py));
  };
  // Away first, for the pointer to come to the button afresh; the page has seen each move. Back
  // within a moment of leaving, the toolkit shows no tooltip for it, and nothing tells when the
  // moment is over: a pause.
  const std::string hovered = "document.getElementById('shield').matches(':hover')";
  auto hover = [&] {
    move_to(x - 3, y + 200);
    EXPECT_EQ(wait_for_json(*chrome, hovered, "false"), "false");
    pump(100ms);
    move_to(x, y);
    EXPECT_EQ(wait_for_json(*chrome, hovered, "true"), "true");
    return run_until([] { return tooltip_shown(); }, 10s);
  };
  ASSERT_TRUE(hover()) << "the button's own tooltip";

  xdotool("click 1");
  for (int step = 1; step <= 3; ++step) {
    pump(100ms);  // a hand's pace while the panel's answer is late
    move_to(x + step, y);
  }
  ASSERT_EQ(wait_for_json(*chrome,
                          "!document.getElementById('panel').hidden && "
                          "!!document.querySelector('#panel .sh-head .switch')",
                          "true"),
            "true");
  EXPECT_FALSE(run_until([] { return tooltip_shown(); }, 3s)) << "a tooltip over the panel";
  screenshot("browser-shields-panel-no-tooltip");

  // A click beside the panel closes it.
  move_to(o.x + 200, y + 300);
  xdotool("click 1");
  ASSERT_EQ(wait_for_json(*chrome, "document.getElementById('panel').hidden", "true"), "true");
  EXPECT_TRUE(hover()) << "the button's tooltip after the panel";
  platform().web.set_command_handler({});
}

}  // namespace
}  // namespace qm::platform::gtk::testing
