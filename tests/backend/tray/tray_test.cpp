/*
 * Tests a tray icon by looking at it from outside: a helper program runs as the watcher on the
 * session bus, and further runs of it read the item and its menu or send clicks. A tray built from
 * one fixed menu is changed through its own methods, and the results are read back as JSON, while
 * clicks travel the other way into a recorder of handler calls. The tray is served by the test
 * thread's main loop, so tests wait by spinning that loop. The watcher has to report ready before
 * a tray can be expected to become available. Further tests cover refused input, a watcher that
 * comes and goes, and a missing session bus.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/gtk/tray/status_notifier.h"
#include "session.h"
#include "variant_json.h"

namespace qm::platform {
namespace {

using nlohmann::json;
using test::Child;
using test::spin_until;
using Item = MenuItem;

// Two pixels: opaque red, half-transparent blue.
const std::vector<std::uint8_t> kRgba = {0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0x80};
// The same two pixels with alpha moved to the front: ff 00 00 ff becomes ff ff 00 00, and 00 00 ff
// 80 becomes 80 00 00 ff.
const char* kArgbHex = "ffff0000800000ff";

// Encodes raw RGBA rows as PNG bytes. PNG is lossless, so a tray given this must show the same
// pixels as one given the raw data.
std::vector<std::uint8_t> png_of(const std::vector<std::uint8_t>& rgba, int w, int h) {
  // The pixbuf borrows rgba instead of copying it, so it must be released before the caller's
  // vector can go away. A row is w * 4 bytes with no padding.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, w, h,
                                               w * 4, nullptr, nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
  std::vector<std::uint8_t> out(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return out;
}

// Several tests address these entries by position: 0 is open, 2 the submenu, 3 autostart, 5
// install_update and 8 quit. Inserting or reordering entries means changing those indexes too.
std::vector<Item> test_menu() {
  return {Item::item("open", "Open Quillmark"),
          Item::separator(),
          Item::submenu("win:tray", "Open windows", {}).disabled(),
          Item::check("autostart", "Start at login", true),
          Item::check("shortcut", "Quick compose shortcut (Ctrl+Alt+N)", false),
          Item::item("install_update", "Restart to update").disabled(),
          Item::item("my_id", "snake_case name"),
          Item::separator(),
          Item::item("quit", "Quit Quillmark")};
}

// What a host must read for test_menu(), entry numbers left out.
json expected_layout() {
  auto item = [](const char* label, bool enabled) {
    return json{{"properties", {{"label", label}, {"enabled", enabled}, {"visible", true}}},
                {"children", json::array()}};
  };
  auto check = [](const char* label, int state) {
    return json{{"properties",
                 {{"label", label},
                  {"enabled", true},
                  {"visible", true},
                  {"toggle-type", "checkmark"},
                  {"toggle-state", state}}},
                {"children", json::array()}};
  };
  // A separator carries neither a label nor an enabled state, and the comparison is exact, so an
  // extra property would fail it.
  json separator = {{"properties", {{"type", "separator"}, {"visible", true}}},
                    {"children", json::array()}};
  // The submenu is still announced as one while it has no children.
  json submenu = {{"properties",
                   {{"label", "Open windows"},
                    {"enabled", false},
                    {"visible", true},
                    {"children-display", "submenu"}}},
                  {"children", json::array()}};
  // The root has no label of its own. The underscore in "snake_case name" is doubled because menu
  // hosts take a single one as the mark of an access key.
  return {{"properties", {{"children-display", "submenu"}}},
          {"children",
           {item("Open Quillmark", true), separator, submenu, check("Start at login", 1),
            check("Quick compose shortcut (Ctrl+Alt+N)", 0), item("Restart to update", false),
            item("snake__case name", true), separator, item("Quit Quillmark", true)}}};
}

// Drops the entry numbers, checking on the way that they are unique and the root is 0.
json without_numbers(json node, std::set<int>& seen) {
  // The set is shared through the whole recursion, so a number used at two different depths is
  // caught as well.
  EXPECT_TRUE(seen.insert(node["id"].get<int>()).second) << "entry number used twice";
  node.erase("id");
  for (auto& child : node["children"]) child = without_numbers(child, seen);
  return node;
}

// Reads the item and menu as a host sees them, from a separate process. Output that is not JSON
// makes the parse throw, which fails the test.
json dump() {
  std::string out;
  EXPECT_EQ(test::run({SNI_WATCHER, "dump"}, &out), 0);
  return json::parse(out);
}

// Runs the helper with the given arguments and returns its exit status; tests take 0 as accepted
// and anything else as refused.
int watcher(const std::vector<std::string>& args) {
  std::vector<std::string> argv{SNI_WATCHER};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::run(argv);
}

// Collects what the handlers receive, in order. The handlers capture this object's address, so it
// must stay in place and outlive the tray that holds them.
struct Recorder {
  std::vector<std::string> menu_events;
  std::vector<TrayIconEvent> icon_events;
  std::vector<bool> availability;
  TrayHandlers handlers() {
    return {[this](const std::string& id) { menu_events.push_back(id); },
            [this](const TrayIconEvent& e) { icon_events.push_back(e); },
            [this](bool a) { availability.push_back(a); }};
  }
};

TrayOptions options(TrayImage icon = {{}, kRgba, 2, 1}) {
  return {"main", "Quillmark", "Quillmark", "", std::move(icon), test_menu()};
}

// A failed build is reported but still returns a null pointer, so a caller that goes on to use the
// tray should assert on it first. The factory is gone on return, so the tray has to work without
// it.
std::unique_ptr<Tray> make_tray(Recorder& recorder, TrayOptions o = options()) {
  gtk::StatusNotifierTrayFactory factory;
  auto built = factory.create_tray(std::move(o), recorder.handlers());
  EXPECT_TRUE(built.tray) << built.error;
  return std::move(built.tray);
}

// A watcher running and a tray of test_menu() registered with it.
class TrayWithWatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    // Waiting for the watcher first keeps its start-up time out of the wait for registration
    // below. A fatal failure in SetUp skips the test body, so the tests may use the tray without
    // checking it.
    ASSERT_TRUE(serve.wait_line("ready"));
    tray = make_tray(recorder);
    ASSERT_TRUE(tray);
    ASSERT_TRUE(spin_until([&] { return tray->available(); }));
  }

  // Members are destroyed in reverse order: the tray first, then the recorder its handlers point
  // to, and the watcher last.
  Child serve{{SNI_WATCHER, "serve"}};
  Recorder recorder;
  std::unique_ptr<Tray> tray;
};

TEST(StatusNotifierTray, HostReadsTheItemAndTheMenuAsBuilt) {
  Child serve({SNI_WATCHER, "serve"});
  ASSERT_TRUE(serve.wait_line("ready"));
  struct Case {
    const char* name;
    TrayImage icon;
  };
  // An image is given either as PNG bytes with zero sizes or as raw pixels with their width and
  // height. Both cases hold the same picture and must give the same pixmap.
  const Case cases[] = {{"rgba", {{}, kRgba, 2, 1}}, {"png", {png_of(kRgba, 2, 1), {}, 0, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    auto tray = make_tray(recorder, options(c.icon));
    ASSERT_TRUE(spin_until([&] { return tray->available(); }));
    // Exactly one report: no initial "unavailable" and no repeated "available".
    EXPECT_EQ(recorder.availability, std::vector<bool>{true});
    json d = dump();
    const json& item = d["item"];
    EXPECT_EQ(d["path"], "/StatusNotifierItem");
    EXPECT_EQ(item["Category"], "ApplicationStatus");
    EXPECT_EQ(item["Id"], "main");
    EXPECT_EQ(item["Title"], "Quillmark");
    EXPECT_EQ(item["Status"], "Active");
    EXPECT_EQ(item["ItemIsMenu"], false);
    EXPECT_EQ(item["Menu"], "/MenuBar");
    EXPECT_EQ(item["ToolTip"], json::parse(R"(["", [], "Quillmark", ""])"));
    EXPECT_EQ(item["IconPixmap"], (json{{2, 1, kArgbHex}}));
    std::set<int> seen;
    EXPECT_EQ(d["menu"]["layout"]["id"], 0);
    EXPECT_EQ(without_numbers(d["menu"]["layout"], seen), expected_layout());
  }
}

TEST_F(TrayWithWatcher, IconComesAtTheSizesHostsAskFor) {
  // Byte i is i * 7 modulo 256, so neighbouring channels differ and a swapped order would show.
  auto image = [](int w, int h) {
    std::vector<std::uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7);
    return rgba;
  };
  using Sizes = std::vector<std::pair<int, int>>;
  struct Case {
    int width, height;
    bool png;
    Sizes sizes;
  };
  // The longer side takes each of 16, 22, 24, 32, 48, 64 and 128 that does not exceed the image,
  // and the other side follows, rounded down: 64x40 at 22 gives 40 * 22 / 64 = 13.75, so 13. A 300
  // pixel image stops at 128, and a 12 pixel one, smaller than all of these, comes only at its own
  // size.
  const Case cases[] = {
      {64, 40, false, {{16, 10}, {22, 13}, {24, 15}, {32, 20}, {48, 30}, {64, 40}}},
      {300, 300, true, {{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}}},
      {12, 12, true, {{12, 12}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    auto rgba = image(c.width, c.height);
    TrayImage icon = c.png ? TrayImage{png_of(rgba, c.width, c.height), {}, 0, 0}
                           : TrayImage{{}, rgba, c.width, c.height};
    ASSERT_TRUE(tray->set_icon(icon));
    json pixmaps = dump()["item"]["IconPixmap"];
    Sizes sizes;
    for (const auto& p : pixmaps) {
      sizes.emplace_back(p[0], p[1]);
      // Four bytes for each pixel, two hex digits for each byte.
      EXPECT_EQ(p[2].get<std::string>().size(), p[0].get<size_t>() * p[1].get<size_t>() * 8);
    }
    EXPECT_EQ(sizes, c.sizes);
    if (c.width <= 128) {
      // The image itself crosses unscaled, each pixel as alpha, red, green, blue.
      const std::string whole = pixmaps.back()[2];
      // The first pixel is 00 07 0e 15 as RGBA, so 15 00 07 0e with alpha in front; the second, 1c
      // 23 2a 31, becomes 31 1c 23 2a.
      EXPECT_EQ(whole.substr(0, 16), "1500070e311c232a");
    }
  }
  // One pixel needs four bytes and gets three. The icon before it was the 12x12 one, which has a
  // single size, hence the count of 1 below.
  EXPECT_FALSE(tray->set_icon({{}, {1, 2, 3}, 1, 1}));
  EXPECT_EQ(dump()["item"]["IconPixmap"].size(), 1u) << "a refused image leaves the old one";
}

TEST_F(TrayWithWatcher, ClicksReachTheHandlers) {
  EXPECT_EQ(watcher({"activate", "10", "20"}), 0);
  EXPECT_EQ(watcher({"secondary-activate", "1", "2"}), 0);
  EXPECT_EQ(watcher({"scroll", "-3", "horizontal"}), 0);
  ASSERT_EQ(recorder.icon_events.size(), 3u);
  EXPECT_EQ(recorder.icon_events[0].kind, TrayIconEvent::Kind::left_click);
  EXPECT_EQ(recorder.icon_events[0].x, 10);
  EXPECT_EQ(recorder.icon_events[0].y, 20);
  EXPECT_EQ(recorder.icon_events[1].kind, TrayIconEvent::Kind::middle_click);
  EXPECT_EQ(recorder.icon_events[2].kind, TrayIconEvent::Kind::scroll);
  EXPECT_EQ(recorder.icon_events[2].scroll_delta, -3);
  EXPECT_TRUE(recorder.icon_events[2].scroll_horizontal);

  // A disabled entry and a submenu send nothing; the others send their ids.
  for (const char* label : {"Restart to update", "Open windows", "Open Quillmark", "Start at login",
                            "snake_case name"}) {
    // Clicking an entry that sends nothing still succeeds on the bus; only the handler stays
    // silent.
    EXPECT_EQ(watcher({"click", label}), 0) << label;
  }
  EXPECT_EQ(recorder.menu_events, (std::vector<std::string>{"open", "autostart", "my_id"}));
  EXPECT_NE(watcher({"click", "#9999"}), 0) << "an unknown entry is refused";
  // Menu clicks must not show up as icon events, and the refused click must have added nothing.
  EXPECT_TRUE(recorder.icon_events.size() == 3u && recorder.menu_events.size() == 3u);
}

TEST_F(TrayWithWatcher, ChangesFromAnyThreadReachTheHost) {
  // A host learns of changes by signals; listen on a connection of our own.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_TRUE(bus);
  std::vector<std::string> signals;
  std::vector<std::string> updated_labels;
  struct Sink {
    std::vector<std::string>* signals;
    std::vector<std::string>* labels;
  } sink{&signals, &updated_labels};
  // The null filters let every signal on the connection through. The callback runs from this
  // thread's main loop, so the vectors need no lock, and it is set up before the changes so that
  // none is missed.
  guint subscription = g_dbus_connection_signal_subscribe(
      bus, nullptr, nullptr, nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
         GVariant* params, gpointer data) {
        auto* s = static_cast<Sink*>(data);
        s->signals->push_back(name);
        if (std::string(name) != "ItemsPropertiesUpdated") return;
        GVariantIter* iter = nullptr;
        g_variant_get(params, "(a(ia{sv})a(ias))", &iter, nullptr);
        gint32 id = 0;
        GVariant* props = nullptr;
        // Each step hands over a new reference to the properties, which the loop must release. The
        // label only points into them, so it is copied before that.
        while (g_variant_iter_next(iter, "(i@a{sv})", &id, &props)) {
          const gchar* label = nullptr;
          if (g_variant_lookup(props, "label", "&s", &label)) s->labels->push_back(label);
          g_variant_unref(props);
        }
        g_variant_iter_free(iter);
      },
      &sink, nullptr);

  std::thread worker([&] {
    EXPECT_TRUE(tray->set_item_text("install_update", "Restart to update (2.0.0)"));
    EXPECT_TRUE(tray->set_item_enabled("install_update", true));
    EXPECT_TRUE(tray->set_item_checked("autostart", false));
    EXPECT_FALSE(tray->set_item_text("nothing", "x"));
    tray->set_tooltip("Quillmark - 3 chat unread");
  });
  // The main loop does not run during this join, so a setter that waited for it would hang here.
  // Changes have to be accepted at once and sent later.
  worker.join();
  EXPECT_TRUE(
      tray->replace_submenu("win:tray", {Item::item("win:doc-1", "Document: Plan"),
                                         Item::item("win:browser-2", "Browser: News (minimised)")})
          .ok());
  EXPECT_TRUE(tray->set_item_enabled("win:tray", true));
  // Ids must be unique over the whole menu, not just within the submenu; "quit" is already a
  // top-level entry. The refused call leaves the earlier two children, which are counted below.
  EXPECT_EQ(tray->replace_submenu("win:tray", {Item::item("quit", "Twice")}).error(),
            "the id \"quit\" is used twice");

  auto count = [&](const char* name) { return std::count(signals.begin(), signals.end(), name); };
  ASSERT_TRUE(spin_until([&] {
    return count("ItemsPropertiesUpdated") > 0 && count("LayoutUpdated") > 0 &&
           count("NewToolTip") > 0;
  }));
  EXPECT_NE(std::find(updated_labels.begin(), updated_labels.end(), "Restart to update (2.0.0)"),
            updated_labels.end());

  json d = dump();
  EXPECT_EQ(d["item"]["ToolTip"][2], "Quillmark - 3 chat unread");
  const json& top = d["menu"]["layout"]["children"];
  EXPECT_EQ(top[5]["properties"]["label"], "Restart to update (2.0.0)");
  EXPECT_EQ(top[5]["properties"]["enabled"], true);
  EXPECT_EQ(top[3]["properties"]["toggle-state"], 0);
  EXPECT_EQ(top[2]["properties"]["enabled"], true);
  ASSERT_EQ(top[2]["children"].size(), 2u);
  EXPECT_EQ(top[2]["children"][1]["properties"]["label"], "Browser: News (minimised)");

  EXPECT_EQ(watcher({"click", "Document: Plan"}), 0);
  EXPECT_EQ(recorder.menu_events, std::vector<std::string>{"win:doc-1"});

  // The callback holds a pointer to the local sink, so it is removed before the sink goes out of
  // scope.
  g_dbus_connection_signal_unsubscribe(bus, subscription);
  g_object_unref(bus);
}

// Calls a method of the tray from another thread while this one serves the tray.
json call(const std::string& service, const char* path, const char* iface, const char* method,
          GVariant* params, std::string* error_out = nullptr) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GVariant* reply = nullptr;
  std::string error;
  // Set last in the caller thread, so once it reads true the reply and error are complete.
  std::atomic<bool> done = false;
  std::thread caller([&] {
    GError* e = nullptr;
    // This blocks until the tray answers. Made on the thread that serves the tray, it would wait
    // for itself until the 10 second limit.
    reply = g_dbus_connection_call_sync(bus, service.c_str(), path, iface, method, params, nullptr,
                                        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &e);
    if (e) {
      error = e->message;
      g_error_free(e);
    }
    done = true;
  });
  while (!done) g_main_context_iteration(nullptr, FALSE);
  caller.join();
  g_object_unref(bus);
  if (error_out) *error_out = error;
  // A failed call gives JSON null, which callers can test for, with the message in error_out.
  if (!reply) return nullptr;
  json out = variant_json(reply);
  g_variant_unref(reply);
  return out;
}

TEST_F(TrayWithWatcher, AnswersTheQueriesHostsMake) {
  ASSERT_TRUE(tray->replace_submenu("win:tray",
                                    {Item::item("win:doc-1", "Document: Plan"), Item::separator()})
                  .ok());
  const std::string service = dump()["service"];
  json layout = dump()["menu"]["layout"];
  // The tray hands out the entry numbers, so they are read from the layout rather than assumed.
  const int submenu = layout["children"][2]["id"];
  const int doc = layout["children"][2]["children"][0]["id"];
  const int separator = layout["children"][2]["children"][1]["id"];
  const int quit = layout["children"][8]["id"];
  auto menu = [&](const char* method, GVariant* params, std::string* error = nullptr) {
    return call(service, "/MenuBar", "com.canonical.dbusmenu", method, params, error);
  };

  // A part of the tree, with only the properties asked for.
  const char* label_only[] = {"label", nullptr};
  // Depth 1 means the direct children only. The reply holds the layout's revision first and the
  // tree second. The separator has no label, so its property object is empty.
  json part = menu("GetLayout", g_variant_new("(ii^as)", submenu, 1, label_only));
  EXPECT_EQ(part[1], (json{submenu,
                           {{"label", "Open windows"}},
                           {{doc, {{"label", "Document: Plan"}}, json::array()},
                            {separator, json::object(), json::array()}}}));

  const char* enabled_only[] = {"enabled", nullptr};
  const gint32 ids[] = {submenu, quit, 99999};
  json group =
      menu("GetGroupProperties",
           g_variant_new("(@ai^as)",
                         g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, ids, 3, sizeof(gint32)),
                         enabled_only));
  // The unknown number 99999 is left out of the answer and does not fail the call.
  EXPECT_EQ(group[0], (json{{submenu, {{"enabled", false}}}, {quit, {{"enabled", true}}}}));

  EXPECT_EQ(menu("GetProperty", g_variant_new("(is)", quit, "label"))[0], "Quit Quillmark");
  std::string error;
  // Quit is a plain entry, so it has no toggle state to report.
  EXPECT_TRUE(menu("GetProperty", g_variant_new("(is)", quit, "toggle-state"), &error).is_null());
  EXPECT_NE(error.find("no property toggle-state"), std::string::npos) << error;

  const gint32 shown[] = {0, submenu, 4242};
  json about = menu("AboutToShowGroup",
                    g_variant_new("(@ai)", g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, shown, 3,
                                                                     sizeof(gint32))));
  // The first list names entries whose layout needs reading again, here none; the second names the
  // numbers that do not exist.
  EXPECT_EQ(about, (json{json::array(), {4242}}));
  EXPECT_EQ(menu("AboutToShow", g_variant_new("(i)", submenu)), (json{false}));

  GVariantBuilder events;
  g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
  g_variant_builder_add(&events, "(isvu)", doc, "hovered", g_variant_new_int32(0), 0u);
  g_variant_builder_add(&events, "(isvu)", doc, "clicked", g_variant_new_int32(0), 0u);
  g_variant_builder_add(&events, "(isvu)", 777, "clicked", g_variant_new_int32(0), 0u);
  g_variant_builder_add(&events, "(isvu)", quit, "clicked", g_variant_new_int32(0), 0u);
  // Only the unknown 777 comes back as an error. The events after it are still handled, and
  // "hovered" is accepted without reaching a handler.
  EXPECT_EQ(menu("EventGroup", g_variant_new("(a(isvu))", &events)), (json{{777}}));
  EXPECT_EQ(recorder.menu_events, (std::vector<std::string>{"win:doc-1", "quit"}));

  json version = call(service, "/MenuBar", "org.freedesktop.DBus.Properties", "Get",
                      g_variant_new("(ss)", "com.canonical.dbusmenu", "Version"));
  EXPECT_EQ(version, (json{3}));
}

TEST(StatusNotifierTray, RunsWithoutAWatcherAndRegistersWhenOneStarts) {
  Recorder recorder;
  auto tray = make_tray(recorder);
  // Long enough for a false report of availability to show up.
  test::spin_for(0.5);
  EXPECT_FALSE(tray->available());
  EXPECT_TRUE(tray->set_item_text("open", "Open it"));
  tray->set_tooltip("Quillmark - 1 mail unread");
  test::spin_for(0.1);

  // The second round checks that the tray registers again after losing its watcher, and that the
  // changes made before any watcher existed are still there.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Child serve({SNI_WATCHER, "serve"});
    ASSERT_TRUE(serve.wait_line("ready"));
    ASSERT_TRUE(spin_until([&] { return tray->available(); }));
    json d = dump();
    EXPECT_EQ(d["item"]["ToolTip"][2], "Quillmark - 1 mail unread");
    EXPECT_EQ(d["menu"]["layout"]["children"][0]["properties"]["label"], "Open it");
    serve.terminate();
    EXPECT_EQ(serve.wait_exit(), 0);
    // The loss must be noticed before the next watcher starts, so that each round adds exactly one
    // true and one false to the record.
    ASSERT_TRUE(spin_until([&] { return !tray->available(); }));
  }
  EXPECT_EQ(recorder.availability, (std::vector<bool>{true, false, true, false}));
}

TEST_F(TrayWithWatcher, ClosingTheTrayRemovesTheItem) {
  tray.reset();
  ASSERT_TRUE(spin_until([&] { return serve.out().find("unregistered") != std::string::npos; }));
  EXPECT_NE(test::run({SNI_WATCHER, "dump", "--wait", "0"}), 0);
}

TEST(StatusNotifierTray, RefusesMenusAndImagesItCannotShow) {
  gtk::StatusNotifierTrayFactory factory;
  struct Case {
    TrayOptions options;
    const char* error;
  };
  // "open" is already the first entry of the standard menu, so adding it again makes a duplicate.
  TrayOptions twice = options();
  twice.menu.push_back(Item::item("open", "Again"));
  // In turn: a repeated id, bytes that are no PNG, 3 bytes where 2x1 pixels need 8, and no image
  // at all.
  const Case cases[] = {
      {twice, "the id \"open\" is used twice"},
      {options({{1, 2, 3}, {}, 0, 0}), "the tray icon image cannot be read"},
      {options({{}, {1, 2, 3}, 2, 1}), "the tray icon image cannot be read"},
      {options({}), "the tray icon has no image"},
  };
  for (const auto& c : cases) {
    auto built = factory.create_tray(c.options, {});
    EXPECT_FALSE(built.tray);
    EXPECT_EQ(built.error, c.error);
  }
}

TEST(StatusNotifierTray, WithoutSessionBusTheTrayIsUnavailable) {
  // Runs only when the environment says there is no bus; elsewhere a tray might well become
  // available.
  if (!std::getenv("QM_TEST_NO_BUS")) GTEST_SKIP() << "runs where no session bus can be reached";
  Recorder recorder;
  auto tray = make_tray(recorder);
  ASSERT_TRUE(tray);
  test::spin_for(0.3);
  EXPECT_FALSE(tray->available());
  EXPECT_TRUE(tray->set_item_checked("autostart", false));
  tray->set_tooltip("x");
  test::spin_for(0.1);
  // Autostart was built checked, so false here shows that the change was kept with no bus to send
  // it over.
  EXPECT_EQ(tray->menu()[3].checked, false);
  EXPECT_TRUE(recorder.availability.empty());
}

}  // namespace
}  // namespace qm::platform
