// Windows on a real display with a window manager: layout of child views, window state,
// minimising, closing and menus.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <sstream>

#include "gtk_test_support.h"
#include "services/window_state/window_state.h"

namespace qm::platform::gtk::testing {
namespace {

using namespace std::chrono_literals;

// Each page is one flat colour, so a single screen pixel tells which view is on top at that point.
// The test reads the display itself, and so checks what the window manager and the web processes
// really drew, not what the window believes about its layout.
TEST(GtkWindows, TwoChildViewsAreLaidOutAsAsked) {
  app_pages()["localhost/red.html"] = {"<body style='margin:0;background:#d01010'></body>"};
  app_pages()["localhost/blue.html"] = {"<body style='margin:0;background:#1030d0'></body>"};
  auto* w = platform().windows.create_window(
      {.label = "layout", .title = "Two views", .size = {800, 600}, .position = Point{60, 40}});
  ASSERT_NE(w, nullptr);
  // Both load handlers count into this variable, so the wait below ends once each view has
  // reported one load.
  int loaded = 0;
  auto* top = w->add_web_view(
      {.label = "layout-top", .bounds = Rect{0, 0, 800, 120}, .data = DataStore::ephemeral});
  auto* body = w->add_web_view(
      {.label = "layout-body", .bounds = Rect{0, 120, 800, 480}, .data = DataStore::ephemeral});
  // The handlers are in place before either view navigates, so a quick load cannot finish
  // unnoticed.
  for (auto* v : {top, body}) v->handlers().load_finished = [&](const std::string&) { ++loaded; };
  top->navigate("qmapp://localhost/red.html");
  body->navigate("qmapp://localhost/blue.html");
  ASSERT_TRUE(run_until([&] { return loaded == 2; }));
  // Pixels are read in screen coordinates. The origin comes from the window as it now stands,
  // since a window manager may add a frame or place the window elsewhere than asked.
  Point o = inner_origin(*w);
  // Both web processes paint in their own time; a loaded machine may take a while.
  auto shows = [&](int x, int y, unsigned rgb) {
    // Polling ends at the first match, so a fast machine does not pay for the long limit.
    return run_until([&] { return pixel_at(o.x + x, o.y + y) == rgb; }, 30s);
  };
  // The red view covers y 0 to 120, so y 60 lies in the middle of it.
  EXPECT_TRUE(shows(400, 60, 0xd01010u))
      << std::hex << pixel_at(o.x + 400, o.y + 60) << std::dec << " at " << o.x << "," << o.y
      << " now " << inner_origin(*w).x << "," << inner_origin(*w).y;
  // The blue view covers y 120 to 600, so y 300 lies well inside it.
  EXPECT_TRUE(shows(400, 300, 0x1030d0u)) << std::hex << pixel_at(o.x + 400, o.y + 300);
  EXPECT_FALSE(screenshot("two-views").empty());

  // Move the boundary and draw the red view over the blue one.
  top->set_bounds({0, 0, 400, 600});
  // The views now overlap: red has x 0 to 400 over the full height, blue still has y 120 to 600
  // over the full width. In the shared part the stacking order decides which one is seen.
  ASSERT_TRUE(w->raise_web_view("layout-top"));
  // This point lies in both views, so red here proves the raise and not just the new bounds.
  EXPECT_TRUE(shows(200, 400, 0xd01010u)) << std::hex << pixel_at(o.x + 200, o.y + 400);
  // Right of x 400 there is no red view, so the blue one must still show.
  EXPECT_TRUE(shows(600, 400, 0x1030d0u)) << std::hex << pixel_at(o.x + 600, o.y + 400);
  std::string shot = screenshot("two-views-raised");
  EXPECT_FALSE(shot.empty());
  std::fprintf(stderr, "screenshot: %s\n", shot.c_str());
  w->destroy();
}

TEST(GtkWindows, WindowReopensAtItsSavedSize) {
  // The first store writes this file when its window closes, and the second store reads it back.
  std::string file =
      std::string(g_get_user_config_dir()) + "/com.quillmark.desktop/.window-state.json";
  {
    // The block ends this store before the window is opened again, so the second store has nothing
    // but the file to learn the size from.
    services::WindowStateStore store(file);
    store.attach(platform().windows);
    auto* w = platform().windows.create_window({.label = "viewer-7", .size = {900, 700}});
    // Sizes are settled with the window manager in later turns of the loop. Waiting for the first
    // size keeps it from arriving after the new one and undoing it.
    ASSERT_TRUE(run_until([&] { return w->inner_size() == Size{900, 700}; }, 20s));
    w->set_inner_size({640, 480});
    w->set_position({120, 90});
    // The new size must have taken effect before the close, because that is the size the rest of
    // the test expects to find saved.
    ASSERT_TRUE(run_until([&] { return w->inner_size() == Size{640, 480}; }, 20s));
    EXPECT_TRUE(run_until(
        [&] {
          return w->position() == Point{120, 90};
        },
        20s))
        << w->position().x << "," << w->position().y;
    w->close();  // saves
    // The close takes effect within the call, so no wait is needed, and w must not be used after
    // it.
    EXPECT_EQ(platform().windows.window("viewer-7"), nullptr);
  }
  ASSERT_TRUE(std::filesystem::exists(file));
  services::WindowStateStore again(file);
  ASSERT_TRUE(again.load());
  // The options ask for the original 900x700. The window can come up at 640x480 only if apply
  // replaces that with the saved size.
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
  // The handler holds a reference to the local list of events, so it is removed before the test
  // ends.
  auto handler =
      platform().windows.add_event_handler([&](const std::string& label, WindowEvent& ev) {
        // Events of every window arrive here; those of others would upset both the list and the
        // count that decides about closing.
        if (label != "mini") return;
        if (ev.kind == WindowEvent::Kind::minimized) events.push_back("minimized");
        if (ev.kind == WindowEvent::Kind::restored) events.push_back("restored");
        if (ev.kind == WindowEvent::Kind::close_requested) {
          // The event is recorded before the count is taken. After minimized and restored, the
          // first close makes three entries, and 3 < 4 refuses it; the second makes four and goes
          // through.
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
  // The list below is read after the window itself reports the new state, so both must agree.
  ASSERT_TRUE(run_until([&] { return w->is_minimized(); }, 20s));
  auto list = platform().windows.windows();
  // The list covers all windows of the platform, so the entry is looked up by label and not by
  // place.
  auto it = std::find_if(list.begin(), list.end(), [](auto& i) { return i.label == "mini"; });
  ASSERT_NE(it, list.end());
  EXPECT_EQ(it->title, "Mini");
  EXPECT_TRUE(it->minimized);
  w->unminimize();
  ASSERT_TRUE(run_until([&] { return !w->is_minimized(); }, 20s));
  w->close();
  // The refused close must leave the window alive, since w is used once more below.
  ASSERT_NE(platform().windows.window("mini"), nullptr);
  w->close();
  // The second close is let through and destroys the window, which makes w invalid from here on.
  EXPECT_EQ(platform().windows.window("mini"), nullptr);
  platform().windows.remove_event_handler(handler);
  // Comparing the whole list also catches a repeated or extra event, which the separate waits
  // would let pass.
  EXPECT_EQ(events,
            (std::vector<std::string>{"minimized", "restored", "close", "close", "destroyed"}));
}

TEST(GtkWindows, ASubmenuIsReplacedInItsBar) {
  std::vector<std::string> clicks;
  // Each click is stored as the window's label, a space and the item's id, so one comparison
  // checks both.
  platform().windows.set_menu_handler(
      [&](const std::string& win, const std::string& id) { clicks.push_back(win + " " + id); });
  auto* w = platform().windows.create_window(
      {.label = "submenu", .title = "Submenu", .size = {500, 300}});
  // The bar has a plain File menu, which must survive, and a menu to be replaced that holds a
  // shortcut of its own and a nested submenu. That way leftovers at either depth would be noticed.
  w->set_menu_bar({MenuItem::submenu("f", "File", {MenuItem::item("old", "Old", "CmdOrCtrl+T")}),
                   MenuItem::submenu(
                       "recent", "Open Recent",
                       {MenuItem::item("r:0", "a.docx", "CmdOrCtrl+J"),
                        MenuItem::submenu("r:more", "More", {MenuItem::item("r:1", "b.docx")})})});
  app_pages()["localhost/field.html"] = {"<input id=i autofocus>"};
  auto* v = w->add_web_view({.label = "submenu-v", .data = DataStore::ephemeral});
  bool loaded = false;
  v->handlers().load_finished = [&](const std::string&) { loaded = true; };
  v->navigate("qmapp://localhost/field.html");
  // The page must be there before the view takes the focus, so that the keys meet a real text
  // field on their way.
  ASSERT_TRUE(run_until([&] { return loaded; }));
  w->focus();
  ASSERT_TRUE(run_until([&] { return w->is_focused(); }, 20s));
  v->focus();

  EXPECT_FALSE(w->set_submenu("old", {}));  // an item, not a submenu
  // An unknown id is refused in the same way, and neither refusal may disturb the bar.
  EXPECT_FALSE(w->set_submenu("missing", {}));
  ASSERT_TRUE(
      w->set_submenu("recent", {MenuItem::item("r:new", "c.docx", "CmdOrCtrl+K"),
                                MenuItem::separator(), MenuItem::item("r:clear", "Clear Menu")}));
  // The old entries and their keys are gone, the new ones answer, the rest of the bar stays.
  EXPECT_FALSE(w->set_menu_item_text("r:0", "x"));
  // This entry sat one level deeper, inside the nested submenu, and must have gone with it.
  EXPECT_FALSE(w->set_menu_item_text("r:1", "x"));
  EXPECT_TRUE(w->set_menu_item_text("r:clear", "Clear"));
  // The replaced submenu keeps its own id; only its contents were exchanged.
  EXPECT_TRUE(w->set_menu_item_text("recent", "Recent"));
  // The key is sent through the display server to whatever window has the focus. The call returns
  // when xdotool has exited, which is before this process has handled the key, so the callers wait
  // for the clicks.
  auto key = [](const char* k) {
    std::string cmd = std::string("xdotool key --clearmodifiers ") + k;
    int status = 0;
    g_spawn_command_line_sync(cmd.c_str(), nullptr, nullptr, &status, nullptr);
  };
  // The dead shortcut goes first. If it still answered, its click would stand at the front of the
  // list and the comparison would fail, even though the wait stops at two clicks.
  key("ctrl+j");
  key("ctrl+k");
  key("ctrl+t");
  ASSERT_TRUE(run_until([&] { return clicks.size() == 2; }, 20s));
  EXPECT_EQ(clicks, (std::vector<std::string>{"submenu r:new", "submenu old"}));
  // The handler refers to the local list, so it is replaced by an empty one before that list goes
  // out of scope.
  platform().windows.set_menu_handler({});
  w->destroy();
}

TEST(GtkWindows, MenuBarAcceleratorsAndItemChanges) {
  std::vector<std::string> clicks;
  platform().windows.set_menu_handler(
      [&](const std::string& win, const std::string& id) { clicks.push_back(win + " " + id); });
  auto* w =
      platform().windows.create_window({.label = "menus", .title = "Menus", .size = {500, 300}});
  // The shortcuts cover the awkward cases: a check item with Shift, Tab with and without Shift,
  // which could otherwise move the focus, and a key given by name as Plus.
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
  // Without the focus inside the page, the keys would never pass through the web view and the test
  // would prove less than it claims.
  ASSERT_TRUE(page_focused(*v));
  auto key = [](const char* k) {
    std::string cmd = std::string("xdotool key --clearmodifiers ") + k;
    int status = 0;
    g_spawn_command_line_sync(cmd.c_str(), nullptr, nullptr, &status, nullptr);
  };
  key("ctrl+t");
  // This click must arrive before the item is disabled below. Otherwise the key might be handled
  // too late and be swallowed.
  ASSERT_TRUE(run_until([&] { return clicks.size() == 1; }, 20s));
  EXPECT_TRUE(w->set_menu_item_checked("br:bar", true));  // no click for a change from code
  EXPECT_TRUE(w->set_menu_item_enabled("br:new_tab", false));
  // The same key as before, now for a disabled item, must add nothing.
  key("ctrl+t");
  key("ctrl+shift+b");
  key("ctrl+Tab");
  key("ctrl+shift+Tab");
  key("ctrl+plus");
  // One click came before, and four of the five later keys belong to enabled items, which makes
  // five.
  ASSERT_TRUE(run_until([&] { return clicks.size() == 5; }, 20s));
  // Every key is handled here and in the page; the pause is for a click it handed back late.
  input_handled();
  ASSERT_TRUE(round_trip(*v));
  pump(300ms);
  // The list must match exactly, so a click from the disabled item or from the change of the check
  // mark would show up here.
  EXPECT_EQ(clicks,
            (std::vector<std::string>{"menus br:new_tab", "menus br:bar", "menus br:next_tab",
                                      "menus br:prev_tab", "menus br:zoom_in"}));
  EXPECT_TRUE(w->set_menu_item_text("br:new_tab", "Nouvel onglet"));
  EXPECT_FALSE(w->set_menu_item_text("missing", "x"));
  // A submenu's title is changed through the same call as an item's text, and text outside ASCII
  // must be accepted.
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
  // The handler adds every request to this vector, which may move its elements, so pointers into
  // it hold only until the next request.
  std::vector<NavigationRequest> asked;
  bool loaded = false;
  v->handlers().load_finished = [&](const std::string&) { loaded = true; };
  // Clicked targets are refused, so the page with both links stays in place for the second click.
  // Everything else must be allowed, or the page and its iframe would not load.
  v->handlers().navigation = [&](const NavigationRequest& r) {
    asked.push_back(r);
    return r.url.find("clicked") != std::string::npos ? NavigationDecision::cancel
                                                      : NavigationDecision::allow;
  };
  v->navigate("qmapp://localhost/links.html");
  ASSERT_TRUE(run_until([&] { return loaded; }));
  w->focus();  // the window manager may not hand focus to a new window on a busy machine
  ASSERT_TRUE(run_until([&] { return w->is_focused(); }, 20s));
  // A click hits a link only where the page has already been laid out and drawn.
  ASSERT_TRUE(painted(*v));
  Point o = inner_origin(*w);
  auto click = [&](int x, int y) {
    // The pointer is first moved and waited for, so the click lands at the new place and not at
    // the old one.
    std::string cmd = "xdotool mousemove --sync " + std::to_string(o.x + x) + " " +
                      std::to_string(o.y + y) + " click 1";
    int status = 0;
    g_spawn_command_line_sync(cmd.c_str(), nullptr, nullptr, &status, nullptr);
  };
  // The result is null until the request has been seen, so the same function serves as the
  // condition of the waits.
  auto find = [&](const std::string& url) -> const NavigationRequest* {
    for (auto& r : asked)
      if (r.url == url) return &r;
    return nullptr;
  };
  // The top link takes the upper 150 pixels and the iframe the next 150, so y 225 is the middle of
  // the iframe and y 60 lies in the top link.
  click(100, 225);  // the link inside the iframe
  ASSERT_TRUE(run_until([&] { return find("qmapp://localhost/frame-clicked.html"); }, 20s));
  click(100, 60);  // the link of the top document
  ASSERT_TRUE(run_until([&] { return find("qmapp://localhost/top-clicked.html"); }, 20s));
  // Both are looked up again after the last wait, because requests added in between may have moved
  // the earlier ones.
  auto* frame = find("qmapp://localhost/frame-clicked.html");
  auto* top = find("qmapp://localhost/top-clicked.html");
  EXPECT_TRUE(frame->user_gesture);
  // The answer may be false or unknown for a frame. Only a firm claim that it is the main frame
  // would be wrong.
  EXPECT_NE(frame->main_frame, std::optional<bool>(true));
  EXPECT_TRUE(top->user_gesture);
  EXPECT_EQ(top->main_frame, std::optional<bool>(true));
  // Both navigations were cancelled, so the view must still be on the page it loaded.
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
  // The drop window starts at x 40 and is 300 wide, so a source at x 700 leaves it uncovered if
  // both are placed as asked.
  gtk_window_move(GTK_WINDOW(source), 700, 40);
  gtk_window_set_default_size(GTK_WINDOW(source), 200, 200);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(source), box);
  GtkTargetEntry target{const_cast<char*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  // The plus turns the lambda, which captures nothing, into a plain function pointer, the form
  // G_CALLBACK can cast.
  auto offer = +[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
    // The list ends with a null pointer, as GTK expects. It offers URIs, while the event must
    // report plain paths.
    const char* uris[] = {"file:///tmp/report.docx", "file:///tmp/notes.txt", nullptr};
    gtk_selection_data_set_uris(data, const_cast<char**>(uris));
  };
  g_signal_connect(box, "drag-data-get", G_CALLBACK(offer), nullptr);
  gtk_widget_show_all(source);
  // The widget has no window of its own to ask for a position until it has been realised.
  ASSERT_TRUE(painted(box));
  int sx = 0, sy = 0;
  gdk_window_get_origin(gtk_widget_get_window(box), &sx, &sy);
  Point o = inner_origin(*w);
  // The press starts at the centre of the source. The short move of 20 pixels passes the drag
  // threshold, the next goes to the middle of the drop window, and the last small one gives the
  // target motion to answer before the release. The sleeps leave time for each stage.
  std::string cmd = "xdotool mousemove --sync " + std::to_string(sx + 100) + " " +
                    std::to_string(sy + 100) + " mousedown 1 sleep 0.2 mousemove_relative 20 20" +
                    " sleep 0.3 mousemove " + std::to_string(o.x + 150) + " " +
                    std::to_string(o.y + 150) + " sleep 0.4 mousemove_relative 5 5 sleep 0.4" +
                    " mouseup 1";
  // The command must run in the background: source and target both live in this process, and its
  // main loop has to serve the drag while xdotool is still moving the pointer.
  ASSERT_TRUE(g_spawn_command_line_async(cmd.c_str(), nullptr));
  EXPECT_TRUE(run_until([&] { return !drops.empty(); }, 15s));
  // The release that dropped is handled; the pause is for a second drop from it.
  input_handled();
  pump(500ms);
  // The test must stop here on any other count, since the next line reads the first drop.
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
  // The disabled item comes first on purpose: if Down could land on it, Return would not deliver
  // the copy item's click.
  w->popup_menu({MenuItem::item("ctx:disabled", "Disabled").disabled(),
                 MenuItem::item("ctx:copy", "Copy Link"),
                 MenuItem::submenu("", "More", {MenuItem::item("ctx:inner", "Inner")})},
                Point{20, 20});
  // Keys sent before the menu is up would go to the window instead.
  ASSERT_TRUE(run_until([] { return menu_shown(); }, 20s));
  int status = 0;
  // The first sensitive item is selected by Down; Return activates it.
  g_spawn_command_line_sync("xdotool key Down Return", nullptr, nullptr, &status, nullptr);
  EXPECT_TRUE(run_until([&] { return !clicks.empty(); }, 20s));
  EXPECT_EQ(clicks, (std::vector<std::string>{"ctx ctx:copy"}));
  platform().windows.set_menu_handler({});
  w->destroy();
}

// A server that takes connections and never answers: a page that never paints.
class SilentServer {
 public:
  SilentServer() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    // The zeroed address leaves the port at 0, which lets the kernel choose a free one, so tests
    // running side by side do not collide.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), len);
    // Nothing ever calls accept. The kernel completes connections into the queue by itself, so the
    // client is connected and then waits for an answer.
    listen(fd_, 16);
    // The chosen port is known only after the bind, so it is read back from the socket.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentServer() { close(fd_); }
  // A copy would close the same descriptor a second time.
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int fd_;
  int port_ = 0;
};

// Before its page has painted anything, a window shows the background it was given, in the
// colour of the desktop's appearance, not the toolkit's grey.
TEST(GtkWindows, BackgroundShowsBeforeTheFirstPaint) {
  // The server outlives both rounds, because closing its socket would end the waiting connection
  // and let an error page appear.
  SilentServer never;
  GtkSettings* settings = gtk_settings_get_default();
  struct Case {
    bool dark;
    unsigned want;
  };
  // The colours are the two halves of the window's themed background: the first for the light
  // appearance, the second for the dark one.
  for (const Case c : {Case{false, 0x2a6f4du}, Case{true, 0x4d2a6fu}}) {
    // The preference is set before the window is created, so the window starts out in that
    // appearance.
    g_object_set(settings, "gtk-application-prefer-dark-theme", c.dark, nullptr);
    auto* w = platform().windows.create_window({.label = "unpainted",
                                                .title = "Unpainted",
                                                .size = {500, 400},
                                                .position = Point{80, 60},
                                                .background = ThemedColor{0x2a6f4d, 0x4d2a6f}});
    ASSERT_NE(w, nullptr);
    w->add_web_view({.label = "unpainted-view", .url = never.url(), .data = DataStore::ephemeral});
    auto middle = [&] {
      // The origin is read on every call, since the window may still be moving while the test
      // polls; 250,200 is the centre of its 500x400 area.
      const Point o = inner_origin(*w);
      return pixel_at(o.x + 250, o.y + 200);
    };
    EXPECT_TRUE(run_until([&] { return middle() == c.want; }, 20s))
        << std::hex << middle() << " dark " << c.dark;
    // It stays so while the page does not come: the window has been painted again since, and the
    // view's web process, which paints in its own time, has a while.
    EXPECT_TRUE(painted(static_cast<gtk::Window&>(*w).widget()));
    pump(1500ms);
    // A single look is enough here: after the pause the colour must be unchanged, not merely
    // reached at some moment.
    EXPECT_EQ(middle(), c.want) << std::hex << " dark " << c.dark;
    if (!c.dark) {
      EXPECT_FALSE(screenshot("background-before-first-paint").empty());
    }
    w->destroy();
  }
  // The setting belongs to the whole process, so it is put back for the tests that follow.
  g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

// The window's icon as the window manager reads it: the first image of _NET_WM_ICON, as xprop
// prints it (width, height, then ARGB pixels row by row); empty while there is none.
std::string command_output(const std::string& cmd) {
  gchar* out = nullptr;
  int status = 0;
  const bool ran = g_spawn_command_line_sync(cmd.c_str(), &out, nullptr, &status, nullptr);
  // A command that cannot start, exits with an error or prints nothing gives an empty string, so
  // callers have one case to handle. The check of out keeps a null pointer from reaching the
  // string.
  std::string text = ran && status == 0 && out ? out : "";
  g_free(out);
  return text;
}

// The window is found by its title from outside the process, so this checks what other programs
// see. The title becomes an anchored pattern inside quotes, so it should be a plain word that no
// other window has.
std::vector<std::uint32_t> wm_icon(platform::Window& w) {
  std::istringstream ids(command_output("xdotool search --name '^" + w.title() + "$'"));
  std::string id;
  if (!(ids >> id)) return {};
  // The format asks for 32-bit unsigned numbers, which xprop prints as a list separated by commas.
  const std::string text = command_output("xprop -id " + id + " -f _NET_WM_ICON 32c _NET_WM_ICON");
  // Without the property xprop prints a message that has no equals sign, which counts as no icon
  // yet.
  const auto eq = text.find(" = ");
  if (eq == std::string::npos) return {};
  std::vector<std::uint32_t> values;
  std::istringstream in(text.substr(eq + 3));
  for (std::string item; std::getline(in, item, ',');) values.push_back(std::stoul(item));
  // The first test guards the reads in the second. A 64x64 icon needs 2 + 4096 = 4098 values; a
  // shorter list is treated as no icon.
  if (values.size() < 2 || values.size() < 2 + std::size_t(values[0]) * values[1]) return {};
  // The property may hold further sizes one after another, and these are cut off.
  values.resize(2 + std::size_t(values[0]) * values[1]);
  return values;
}

// ARGB of one pixel of an icon read by wm_icon.
std::uint32_t icon_pixel(const std::vector<std::uint32_t>& icon, int x, int y) {
  // The two leading values are skipped. In an icon 64 wide, pixel 10,10 is at 2 + 10 * 64 + 10 =
  // 652. Nothing is checked here, so the icon must not be empty and the point must lie inside it.
  return icon[2 + std::size_t(y) * icon[0] + x];
}

WindowIcon solid_icon(int size, std::uint32_t rgb) {
  WindowIcon icon;
  icon.width = icon.height = size;
  for (int i = 0; i < size * size; ++i) {
    // The colour is split into bytes in RGBA order with full opacity. 0x1f8a3b becomes 1f 8a 3b
    // ff, which wm_icon later reads back in ARGB order as 0xff1f8a3b.
    icon.rgba.insert(icon.rgba.end(), {std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8),
                                       std::uint8_t(rgb), std::uint8_t(255)});
  }
  return icon;
}

// The program's icon reaches every window, those made before it was set as well, and a badge is
// drawn over it.
TEST(GtkWindows, EveryWindowCarriesTheDefaultIconAndItsBadge) {
  auto* before = platform().windows.create_window({.label = "icon-before", .title = "Before"});
  ASSERT_NE(before, nullptr);
  // These bytes begin like a PNG but hold no image, so they must be refused; the valid icon set
  // next must still be accepted.
  EXPECT_FALSE(platform().windows.set_default_icon(WindowIcon{.png = {0x89, 'P', 'N', 'G'}}));
  ASSERT_TRUE(platform().windows.set_default_icon(solid_icon(64, 0x1f8a3b)));
  auto* after = platform().windows.create_window({.label = "icon-after", .title = "After"});
  ASSERT_NE(after, nullptr);
  for (auto* w : {before, after}) {
    std::vector<std::uint32_t> icon;
    // The condition stores what it read, so the checks below use the very icon that ended the
    // wait. The width test passes over an icon of another size.
    ASSERT_TRUE(run_until([&] { return !(icon = wm_icon(*w)).empty() && icon[0] == 64; }, 20s))
        << w->label();
    EXPECT_EQ(icon[1], 64u);
    EXPECT_EQ(icon_pixel(icon, 10, 10), 0xff1f8a3bu) << w->label();
  }
  // The badge is expected in the lower right: pixel 56,56 turns to its colour, while 10,10 keeps
  // that of the icon beneath.
  ASSERT_TRUE(after->set_icon_overlay(solid_icon(16, 0xd92d20)));
  std::vector<std::uint32_t> badged;
  ASSERT_TRUE(run_until(
      [&] {
        badged = wm_icon(*after);
        return !badged.empty() && icon_pixel(badged, 56, 56) == 0xffd92d20u;
      },
      20s));
  EXPECT_EQ(icon_pixel(badged, 10, 10), 0xff1f8a3bu);
  // Removing the badge must bring back the icon's own colour where the badge was.
  ASSERT_TRUE(after->set_icon_overlay(std::nullopt));
  EXPECT_TRUE(run_until(
      [&] {
        const auto icon = wm_icon(*after);
        return !icon.empty() && icon_pixel(icon, 56, 56) == 0xff1f8a3bu;
      },
      20s));
  before->destroy();
  after->destroy();
  // GTK keeps its default icons for the whole process, so they are cleared for later tests.
  gtk_window_set_default_icon_list(nullptr);
}

}  // namespace
}  // namespace qm::platform::gtk::testing
