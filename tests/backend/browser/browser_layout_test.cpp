// A browser window on the real backend: the web views sit in the content area below the menu bar,
// the chrome view is transparent over the tabs, and raising it keeps its page.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <iomanip>
#include <sstream>

#include "browser/windows/layout.h"
#include "browser_test_support.h"

namespace qm::platform::gtk::testing {
namespace {

using namespace std::chrono_literals;

Menu file_menu() {
  return {MenuItem::submenu("br:menu_file", "File", {MenuItem::item("br:new_tab", "New Tab")})};
}

// The menu bar's height as the toolkit allocated it; 0 without one.
int menu_bar_height(platform::Window& window) {
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(static_cast<Window&>(window).widget()));
  int height = 0;
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  for (GList* l = children; l; l = l->next)
    if (GTK_IS_MENU_BAR(l->data)) height = gtk_widget_get_allocated_height(GTK_WIDGET(l->data));
  g_list_free(children);
  return height;
}

std::string hex(unsigned rgb) {
  std::ostringstream out;
  out << std::hex << std::setw(6) << std::setfill('0') << rgb;
  return out.str();
}

// Records the content sizes a window tells of.
struct ContentEvents {
  explicit ContentEvents(std::string label) {
    id = platform().windows.add_event_handler([this, label](const std::string& l, WindowEvent& e) {
      if (l == label && e.kind == WindowEvent::Kind::content_resized) told.push_back(e.size);
    });
  }
  ~ContentEvents() { platform().windows.remove_event_handler(id); }
  std::vector<Size> told;
  std::uint64_t id = 0;
};

TEST(GtkBrowserLayout, TheViewsAreLaidOutInTheContentAreaBelowTheMenuBar) {
  app_pages()["localhost/strip.html"] = {"<body style='margin:0;background:#d01010'></body>"};
  app_pages()["localhost/tab.html"] = {"<body style='margin:0;background:#1030d0'></body>"};
  ContentEvents events("browser-menu");
  auto* w = platform().windows.create_window({.label = "browser-menu",
                                              .title = "Menu bar",
                                              .size = {900, 600},
                                              .position = Point{40, 40}});
  ASSERT_NE(w, nullptr);
  w->set_menu_bar(file_menu());
  int bar = 0;
  ASSERT_TRUE(run_until([&] {
    bar = menu_bar_height(*w);
    return bar > 1 && w->inner_size() == Size{900, 600} &&
           w->content_size() == Size{900, 600 - bar};
  }));
  // The size comes as an event too, once the toolkit is done allocating.
  ASSERT_TRUE(run_until([&] {
    return !events.told.empty() && events.told.back() == Size{900, 600 - bar};
  }));

  const browser::BrowserLayout layout =
      browser::browser_layout(browser::layout_content_size(w->content_size()), 84, false);
  EXPECT_EQ(layout.tab, (Rect{0, 84, 900, 600 - bar - 84}));
  auto* strip = w->add_web_view({.label = "bchrome-menu", .bounds = layout.chrome});
  auto* tab = w->add_web_view({.label = "btab-menu-1", .bounds = layout.tab});
  ASSERT_TRUE(load(*strip, "qmapp://localhost/strip.html"));
  ASSERT_TRUE(load(*tab, "qmapp://localhost/tab.html"));
  const Point inner = inner_origin(*w);
  const int top = inner.y + bar;  // where the content area starts on the screen
  EXPECT_TRUE(shows(inner.x + 450, top, 0xd01010u)) << hex(pixel_at(inner.x + 450, top));
  EXPECT_TRUE(shows(inner.x + 450, top + 83, 0xd01010u));
  EXPECT_TRUE(shows(inner.x + 450, top + 84, 0x1030d0u)) << hex(pixel_at(inner.x + 450, top + 84));
  EXPECT_TRUE(shows(inner.x + 450, inner.y + 599, 0x1030d0u));  // down to the window's bottom
  EXPECT_NE(pixel_at(inner.x + 450, top - 1), 0xd01010u);       // the menu bar is its own
  EXPECT_FALSE(screenshot("browser-menu-bar").empty());

  // A smaller window: the content area follows and says so.
  w->set_inner_size({700, 500});
  EXPECT_TRUE(run_until([&] {
    return !events.told.empty() && events.told.back() == Size{700, 500 - bar};
  })) << events.told.back().width
      << "x" << events.told.back().height;
  EXPECT_EQ(w->content_size(), (Size{700, 500 - bar}));
  w->destroy();
}

TEST(GtkBrowserLayout, TheChromeIsTransparentOverTheTabAndRaisedWithItsPageKept) {
  app_pages()["localhost/chrome.html"] = {R"(<!doctype html><style>
      html, body { margin: 0; background: transparent; }
      #strip { height: 84px; background: #404040; }
      #panel { display: none; position: absolute; left: 100px; top: 150px; width: 200px;
               height: 150px; background: #10a040; }
      body.open #panel { display: block; }
    </style><div id="strip"></div><div id="panel"></div>)"};
  app_pages()["localhost/orange.html"] = {"<body style='margin:0;background:#e08020'></body>"};
  auto* w = platform().windows.create_window({.label = "browser-overlay",
                                              .title = "Overlay",
                                              .size = {800, 600},
                                              .position = Point{60, 60}});
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(run_until([&] { return w->content_size() == Size{800, 600}; }));
  const Size content = *w->content_size();
  const auto closed = browser::browser_layout(content, 84, false);
  const auto open = browser::browser_layout(content, 84, true);
  auto* chrome =
      w->add_web_view({.label = "bchrome-overlay", .bounds = closed.chrome, .transparent = true});
  ASSERT_TRUE(load(*chrome, "qmapp://localhost/chrome.html"));
  auto* tab = w->add_web_view({.label = "btab-overlay-1", .bounds = closed.tab});
  ASSERT_TRUE(load(*tab, "qmapp://localhost/orange.html"));
  const Point o = inner_origin(*w);
  EXPECT_TRUE(shows(o.x + 400, o.y + 40, 0x404040u)) << hex(pixel_at(o.x + 400, o.y + 40));
  EXPECT_TRUE(shows(o.x + 400, o.y + 300, 0xe08020u)) << hex(pixel_at(o.x + 400, o.y + 300));
  std::string shot = screenshot("browser-overlay-closed");
  EXPECT_FALSE(shot.empty());
  std::fprintf(stderr, "screenshot: %s\n", shot.c_str());

  // The overlay opens: the chrome covers the window and, raised above the tab created after it,
  // draws its panel there while the tab shows through everywhere else.
  ASSERT_TRUE(eval_json(*chrome, "(window.__kept = 'still here', 1)"));
  int reloads = 0;
  chrome->handlers().load_started = [&](const std::string&) { ++reloads; };
  chrome->set_bounds(open.chrome);
  ASSERT_TRUE(eval_json(*chrome, "(document.body.classList.add('open'), 1)"));
  ASSERT_TRUE(w->raise_web_view("bchrome-overlay"));
  EXPECT_TRUE(shows(o.x + 200, o.y + 225, 0x10a040u)) << hex(pixel_at(o.x + 200, o.y + 225));
  EXPECT_TRUE(shows(o.x + 600, o.y + 400, 0xe08020u)) << hex(pixel_at(o.x + 600, o.y + 400));
  EXPECT_TRUE(shows(o.x + 400, o.y + 40, 0x404040u));
  shot = screenshot("browser-overlay-open");
  EXPECT_FALSE(shot.empty());
  std::fprintf(stderr, "screenshot: %s\n", shot.c_str());
  EXPECT_EQ(eval_json(*chrome, "window.__kept"), "\"still here\"");
  EXPECT_EQ(reloads, 0);

  // Closed again, the tab is what shows below the strip.
  ASSERT_TRUE(eval_json(*chrome, "(document.body.classList.remove('open'), 1)"));
  chrome->set_bounds(closed.chrome);
  EXPECT_TRUE(shows(o.x + 200, o.y + 225, 0xe08020u)) << hex(pixel_at(o.x + 200, o.y + 225));
  w->destroy();
}

}  // namespace
}  // namespace qm::platform::gtk::testing
