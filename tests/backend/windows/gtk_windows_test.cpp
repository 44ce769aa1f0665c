// Windows on a real display with a window manager: layout of child views, window state,
// minimising, closing and menus.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>

#include "gtk_test_support.h"
#include "services/window_state/window_state.h"

namespace qm::platform::gtk::testing {
namespace {

using namespace std::chrono_literals;

TEST(GtkWindows, TwoChildViewsAreLaidOutAsAsked) {
  app_pages()["localhost/red.html"] = {"<body style='margin:0;background:#d01010'></body>"};
  app_pages()["localhost/blue.html"] = {"<body style='margin:0;background:#1030d0'></body>"};
  auto* w = platform().windows.create_window(
      {.label = "layout", .title = "Two views", .size = {800, 600}, .position = Point{60, 40}});
  ASSERT_NE(w, nullptr);
  int loaded = 0;
  auto* top = w->add_web_view(
      {.label = "layout-top", .bounds = Rect{0, 0, 800, 120}, .data = DataStore::ephemeral});
  auto* body = w->add_web_view(
      {.label = "layout-body", .bounds = Rect{0, 120, 800, 480}, .data = DataStore::ephemeral});
  for (auto* v : {top, body}) v->handlers().load_finished = [&](const std::string&) { ++loaded; };
  top->navigate("qmapp://localhost/red.html");
  body->navigate("qmapp://localhost/blue.html");
  ASSERT_TRUE(run_until([&] { return loaded == 2; }));
  Point o = inner_origin(*w);
  // Both web processes paint in their own time; a loaded machine may take a while.
  auto shows = [&](int x, int y, unsigned rgb) {
    return run_until([&] { return pixel_at(o.x + x, o.y + y) == rgb; }, 30s);
  };
  EXPECT_TRUE(shows(400, 60, 0xd01010u))
      << std::hex << pixel_at(o.x + 400, o.y + 60) << std::dec << " at " << o.x << "," << o.y
      << " now " << inner_origin(*w).x << "," << inner_origin(*w).y;
  EXPECT_TRUE(shows(400, 300, 0x1030d0u)) << std::hex << pixel_at(o.x + 400, o.y + 300);
  EXPECT_FALSE(screenshot("two-views").empty());

  // Move the boundary and draw the red view over the blue one.
  top->set_bounds({0, 0, 400, 600});
  ASSERT_TRUE(w->raise_web_view("layout-top"));
  EXPECT_TRUE(shows(200, 400, 0xd01010u)) << std::hex << pixel_at(o.x + 200, o.y + 400);
  EXPECT_TRUE(shows(600, 400, 0x1030d0u)) << std::hex << pixel_at(o.x + 600, o.y + 400);
  std::string shot = screenshot("two-views-raised");
  EXPECT_FALSE(shot.empty());
  std::fprintf(stderr, "screenshot: %s\n", shot.c_str());
  w->destroy();
}

TEST(GtkWindows, WindowReopensAtItsSavedSize) {
  std::string file =
      std::string(g_get_user_config_dir()) + "/com.quillmark.desktop/.window-state.json";
  {
    services::WindowStateStore store(file);
    store.attach(platform().windows);
    auto* w = platform().windows.create_window({.label = "viewer-7", .size = {900, 700}});
    ASSERT_TRUE(run_until([&] { return w->inner_size() == Size{900, 700}; }, 20s));
    w->set_inner_size({640, 480});
    w->set_position({120, 90});
    ASSERT_TRUE(run_until([&] { return w->inner_size() == Size{640, 480}; }, 20s));
    pump(300ms);
    w->close();  // saves
    EXPECT_EQ(platform().windows.window("viewer-7"), nullptr);
  }
  ASSERT_TRUE(std::filesystem::exists(file));
  services::WindowStateStore again(file);
  ASSERT_TRUE(again.load());
  WindowOptions o{.label = "viewer-7", .size = {900, 700}};
  again.apply(o);
  auto* w = platform().windows.create_window(o);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(run_until(
      [&] {
        return w->inner_size() == Size{640, 480};
      },
      10s))
      << w->inner_size().width << "x" << w->inner_size().height;
  w->destroy();
}

TEST(GtkWindows, MinimiseCloseAndTheWindowList) {
  std::vector<std::string> events;
  auto handler =
      platform().windows.add_event_handler([&](const std::string& label, WindowEvent& ev) {
        if (label != "mini") return;
        if (ev.kind == WindowEvent::Kind::minimized) events.push_back("minimized");
        if (ev.kind == WindowEvent::Kind::restored) events.push_back("restored");
        if (ev.kind == WindowEvent::Kind::close_requested) {
          events.push_back("close");
          ev.prevent_close = events.size() < 4;  // the first close is refused
        }
        if (ev.kind == WindowEvent::Kind::destroyed) events.push_back("destroyed");
      });
  auto* w =
      platform().windows.create_window({.label = "mini", .title = "Mini", .size = {300, 200}});
  w->focus();  // the window manager may not hand focus to a new window on a busy machine
  ASSERT_TRUE(run_until([&] { return w->is_focused(); }, 20s));
  w->minimize();
  ASSERT_TRUE(run_until([&] { return w->is_minimized(); }, 20s));
  auto list = platform().windows.windows();
  auto it = std::find_if(list.begin(), list.end(), [](auto& i) { return i.label == "mini"; });
  ASSERT_NE(it, list.end());
  EXPECT_EQ(it->title, "Mini");
  EXPECT_TRUE(it->minimized);
  w->unminimize();
  ASSERT_TRUE(run_until([&] { return !w->is_minimized(); }, 20s));
  w->close();
  ASSERT_NE(platform().windows.window("mini"), nullptr);
  w->close();
  EXPECT_EQ(platform().windows.window("mini"), nullptr);
  platform().windows.remove_event_handler(handler);
  EXPECT_EQ(events,
            (std::vector<std::string>{"minimized", "restored", "close", "close", "destroyed"}));
}

TEST(GtkWindows, MenuBarAcceleratorsAndItemChanges) {
  std::vector<std::string> clicks;
  platform().windows.set_menu_handler(
      [&](const std::string& win, const std::string& id) { clicks.push_back(win + " " + id); });
  auto* w =
      platform().windows.create_window({.label = "menus", .title = "Menus", .size = {500, 300}});
  w->set_menu_bar({MenuItem::submenu(
      "br:menu_file", "File",
      {MenuItem::item("br:new_tab", "New Tab", "CmdOrCtrl+T"), MenuItem::separator(),
       MenuItem::check("br:bar", "Show Bookmarks Bar", false, "CmdOrCtrl+Shift+B"),
       MenuItem::item("br:next_tab", "Next Tab", "Ctrl+Tab"),
       MenuItem::item("br:prev_tab", "Previous Tab", "Ctrl+Shift+Tab"),
       MenuItem::item("br:zoom_in", "Zoom In", "CmdOrCtrl+Plus")})});
  // The keys go to a focused web view: the menu still gets its shortcuts first.
  app_pages()["localhost/field.html"] = {"<input id=i autofocus>"};
  auto* v = w->add_web_view({.label = "menus-v", .data = DataStore::ephemeral});
  bool loaded = false;
  v->handlers().load_finished = [&](const std::string&) { loaded = true; };
  v->navigate("qmapp://localhost/field.html");
  ASSERT_TRUE(run_until([&] { return loaded; }));
  w->focus();  // the window manager may not hand focus to a new window on a busy machine
  ASSERT_TRUE(run_until([&] { return w->is_focused(); }, 20s));
  v->focus();
  pump(300ms);
  auto key = [](const char* k) {
    std::string cmd = std::string("xdotool key --clearmodifiers ") + k;
    int status = 0;
    g_spawn_command_line_sync(cmd.c_str(), nullptr, nullptr, &status, nullptr);
  };
  key("ctrl+t");
  ASSERT_TRUE(run_until([&] { return clicks.size() == 1; }, 20s));
  EXPECT_TRUE(w->set_menu_item_checked("br:bar", true));  // no click for a change from code
  EXPECT_TRUE(w->set_menu_item_enabled("br:new_tab", false));
  key("ctrl+t");
  key("ctrl+shift+b");
  key("ctrl+Tab");
  key("ctrl+shift+Tab");
  key("ctrl+plus");
  ASSERT_TRUE(run_until([&] { return clicks.size() == 5; }, 20s));
  pump(300ms);
  EXPECT_EQ(clicks,
            (std::vector<std::string>{"menus br:new_tab", "menus br:bar", "menus br:next_tab",
                                      "menus br:prev_tab", "menus br:zoom_in"}));
  EXPECT_TRUE(w->set_menu_item_text("br:new_tab", "Nouvel onglet"));
  EXPECT_FALSE(w->set_menu_item_text("missing", "x"));
  EXPECT_TRUE(w->set_menu_item_text("br:menu_file", "फ़ाइल"));
  platform().windows.set_menu_handler({});
  w->destroy();
}

TEST(GtkWindows, ClickedTopLinksAreKnownMainFrameNavigationsFrameLinksAreNot) {
  app_pages()["localhost/links.html"] = {R"(<!doctype html><body style="margin:0">
      <a href="qmapp://localhost/top-clicked.html" style="display:block;height:150px;background:#0a0">top</a>
      <iframe src="qmapp://localhost/inner-links.html" style="border:0;width:400px;height:150px"></iframe>)"};
  app_pages()["localhost/inner-links.html"] = {R"(<body style="margin:0">
      <a href="qmapp://localhost/frame-clicked.html" style="display:block;height:150px;background:#a00">frame</a>)"};
  auto* w = platform().windows.create_window(
      {.label = "links", .title = "Links", .size = {400, 300}, .position = Point{50, 50}});
  auto* v = w->add_web_view({.label = "links-v", .data = DataStore::ephemeral});
  std::vector<NavigationRequest> asked;
  bool loaded = false;
  v->handlers().load_finished = [&](const std::string&) { loaded = true; };
  v->handlers().navigation = [&](const NavigationRequest& r) {
    asked.push_back(r);
    return r.url.find("clicked") != std::string::npos ? NavigationDecision::cancel
                                                      : NavigationDecision::allow;
  };
  v->navigate("qmapp://localhost/links.html");
  ASSERT_TRUE(run_until([&] { return loaded; }));
  w->focus();  // the window manager may not hand focus to a new window on a busy machine
  ASSERT_TRUE(run_until([&] { return w->is_focused(); }, 20s));
  pump(800ms);
  Point o = inner_origin(*w);
  auto click = [&](int x, int y) {
    std::string cmd = "xdotool mousemove --sync " + std::to_string(o.x + x) + " " +
                      std::to_string(o.y + y) + " click 1";
    int status = 0;
    g_spawn_command_line_sync(cmd.c_str(), nullptr, nullptr, &status, nullptr);
  };
  auto find = [&](const std::string& url) -> const NavigationRequest* {
    for (auto& r : asked)
      if (r.url == url) return &r;
    return nullptr;
  };
  click(100, 225);  // the link inside the iframe
  ASSERT_TRUE(run_until([&] { return find("qmapp://localhost/frame-clicked.html"); }, 20s));
  click(100, 60);  // the link of the top document
  ASSERT_TRUE(run_until([&] { return find("qmapp://localhost/top-clicked.html"); }, 20s));
  auto* frame = find("qmapp://localhost/frame-clicked.html");
  auto* top = find("qmapp://localhost/top-clicked.html");
  EXPECT_TRUE(frame->user_gesture);
  EXPECT_NE(frame->main_frame, std::optional<bool>(true));
  EXPECT_TRUE(top->user_gesture);
  EXPECT_EQ(top->main_frame, std::optional<bool>(true));
  EXPECT_EQ(v->url(), "qmapp://localhost/links.html");
  w->destroy();
}

TEST(GtkWindows, FilesDroppedOnAWebViewAreReportedForItsWindow) {
  app_pages()["localhost/drop.html"] = {"<body style='margin:0;background:#eee'>drop here</body>"};
  auto* w = platform().windows.create_window(
      {.label = "drop", .title = "Drop", .size = {300, 300}, .position = Point{40, 40}});
  auto* v = w->add_web_view({.label = "drop-v", .data = DataStore::ephemeral});
  bool loaded = false;
  v->handlers().load_finished = [&](const std::string&) { loaded = true; };
  v->navigate("qmapp://localhost/drop.html");
  ASSERT_TRUE(run_until([&] { return loaded; }));
  std::vector<std::vector<std::string>> drops;
  auto handler =
      platform().windows.add_event_handler([&](const std::string& label, WindowEvent& ev) {
        if (label == "drop" && ev.kind == WindowEvent::Kind::files_dropped)
          drops.push_back(ev.paths);
      });

  // A drag source in a window of its own, offering two files.
  GtkWidget* source = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_move(GTK_WINDOW(source), 700, 40);
  gtk_window_set_default_size(GTK_WINDOW(source), 200, 200);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(source), box);
  GtkTargetEntry target{const_cast<char*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  auto offer = +[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
    const char* uris[] = {"file:///tmp/report.docx", "file:///tmp/notes.txt", nullptr};
    gtk_selection_data_set_uris(data, const_cast<char**>(uris));
  };
  g_signal_connect(box, "drag-data-get", G_CALLBACK(offer), nullptr);
  gtk_widget_show_all(source);
  pump(800ms);
  int sx = 0, sy = 0;
  gdk_window_get_origin(gtk_widget_get_window(box), &sx, &sy);
  Point o = inner_origin(*w);
  std::string cmd = "xdotool mousemove --sync " + std::to_string(sx + 100) + " " +
                    std::to_string(sy + 100) + " mousedown 1 sleep 0.2 mousemove_relative 20 20" +
                    " sleep 0.3 mousemove " + std::to_string(o.x + 150) + " " +
                    std::to_string(o.y + 150) + " sleep 0.4 mousemove_relative 5 5 sleep 0.4" +
                    " mouseup 1";
  ASSERT_TRUE(g_spawn_command_line_async(cmd.c_str(), nullptr));
  EXPECT_TRUE(run_until([&] { return !drops.empty(); }, 15s));
  pump(500ms);
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0], (std::vector<std::string>{"/tmp/report.docx", "/tmp/notes.txt"}));
  platform().windows.remove_event_handler(handler);
  gtk_widget_destroy(source);
  w->destroy();
}

TEST(GtkWindows, PopupMenuItemsReachTheMenuHandler) {
  std::vector<std::string> clicks;
  platform().windows.set_menu_handler(
      [&](const std::string& win, const std::string& id) { clicks.push_back(win + " " + id); });
  auto* w =
      platform().windows.create_window({.label = "ctx", .title = "Context", .size = {400, 300}});
  w->focus();  // the window manager may not hand focus to a new window on a busy machine
  ASSERT_TRUE(run_until([&] { return w->is_focused(); }, 20s));
  w->popup_menu({MenuItem::item("ctx:disabled", "Disabled").disabled(),
                 MenuItem::item("ctx:copy", "Copy Link"),
                 MenuItem::submenu("", "More", {MenuItem::item("ctx:inner", "Inner")})},
                Point{20, 20});
  pump(300ms);
  int status = 0;
  // The first sensitive item is selected by Down; Return activates it.
  g_spawn_command_line_sync("xdotool key Down Return", nullptr, nullptr, &status, nullptr);
  EXPECT_TRUE(run_until([&] { return !clicks.empty(); }, 20s));
  EXPECT_EQ(clicks, (std::vector<std::string>{"ctx ctx:copy"}));
  platform().windows.set_menu_handler({});
  w->destroy();
}

}  // namespace
}  // namespace qm::platform::gtk::testing
