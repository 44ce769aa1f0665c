/*
 * Runs the GTK backend tests in one process and gives them their shared helpers. main makes the
 * one backend, serves the pages that tests put in app_pages() under the qmapp scheme, and drops
 * the backend after the last test. The waiting helpers build on run_until, which turns the GLib
 * main context until a condition holds: eval_json waits that way for a script's answer, and
 * wait_for_json, round_trip and page_focused ask through it. Other helpers look at the screen, at
 * a certificate and at the processes under /proc.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "build_settings.h"
#include "gtk_test_support.h"
#include "platform/gtk/gobject_ref.h"
#include "platform/gtk/web/web_view.h"
#include "support/run_until_glib.h"

namespace qm::platform::gtk::testing {
namespace {
std::unique_ptr<Platform> g_platform;
}

Platform& platform() {
  return *g_platform;
}

std::map<std::string, AppPage>& app_pages() {
  static std::map<std::string, AppPage> pages;
  return pages;
}

bool run_until(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
  return qm::testing::run_until(cond, qm::testing::main_context_turn, timeout);
}

void pump(std::chrono::milliseconds how_long) {
  auto end = std::chrono::steady_clock::now() + how_long;
  // The clock condition ends the wait; the doubled timeout is only a backstop, so that it cannot
  // cut the pause short.
  run_until([&] { return std::chrono::steady_clock::now() >= end; }, how_long * 2);
}

std::optional<std::string> eval_json(platform::WebView& view, const std::string& expr,
                                     std::chrono::milliseconds timeout) {
  bool done = false;
  std::optional<std::string> out;
  view.eval(expr, [&](std::optional<std::string> r) {
    out = std::move(r);
    done = true;
  });
  run_until([&] { return done; }, timeout);
  // Empty both when the time ran out and when the view itself answered with nothing; callers
  // cannot tell the two apart.
  return out;
}

std::string wait_for_json(platform::WebView& view, const std::string& expr, const std::string& want,
                          std::chrono::milliseconds timeout) {
  std::string last;
  run_until(
      [&] {
        // This turns the loop inside the outer run_until's condition. An ask under way has its own
        // 30 s limit, so the whole wait can outlast timeout.
        last = eval_json(view, expr).value_or("<error>");
        if (last != want) pump(std::chrono::milliseconds(50));  // between asks, not to flood it
        return last == want;
      },
      timeout);
  return last;
}

bool round_trip(platform::WebView& view) {
  // A timer of the page as well as its answer: tasks the page queued before (a scheduled
  // navigation, a message) have run by then.
  static int trips = 0;
  // A new number for each trip: a value that an earlier trip left in the same page cannot pass for
  // this one's.
  const std::string token = std::to_string(++trips);
  // The comma expression makes the script answer 1 at once, whatever setTimeout returns; the token
  // arrives later, from the timer.
  return eval_json(view, "(setTimeout(function(){window.__qmTrip=" + token + "}),1)") == "1" &&
         wait_for_json(view, "window.__qmTrip", token, std::chrono::seconds(30)) == token;
}

bool posted_steps_run() {
  bool after = false;
  platform().loop.post([&after] { after = true; });
  return run_until([&] { return after; });
}

void input_handled() {
  GdkDisplay* display = gdk_display_get_default();
  // The sync makes the server finish what it was sent, so the events this caused are already on
  // their way in before the queue is checked.
  gdk_display_sync(display);
  run_until([&] { return !gdk_display_has_pending(display); }, std::chrono::seconds(10));
}

bool page_focused(platform::WebView& view) {
  return wait_for_json(view, "document.hasFocus()", "true") == "true";
}

bool painted(platform::WebView& view) {
  // The count restarts at 0, so frames of an earlier call do not count, and the script returns 1
  // only to have an answer. The window's paints are awaited after the page's frames, since they
  // have to show them.
  const std::string frames =
      "(function(){window.__qmFrames=0;function f(){if(++window.__qmFrames<2)"
      "requestAnimationFrame(f)}requestAnimationFrame(f);return 1})()";
  return eval_json(view, frames).has_value() &&
         wait_for_json(view, "window.__qmFrames", "2") == "2" &&
         painted(static_cast<WebView&>(view).widget());
}

bool painted(GtkWidget* widget) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  // Mapping comes first: the frame clock is taken from the toplevel's GdkWindow, which does not
  // exist before the widget is realized.
  if (!run_until([&] { return gtk_widget_get_mapped(top) != FALSE; })) return false;
  GdkFrameClock* clock = gdk_window_get_frame_clock(gtk_widget_get_window(top));
  int paints = 0;
  const gulong id =
      g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](int* n) { ++*n; }), &paints);
  bool ok = true;
  // One redraw is queued per pass and its paint awaited before the next, as two requests made
  // together could end in a single paint.
  for (int want = 1; ok && want <= 2; ++want) {
    gtk_widget_queue_draw(top);
    ok = run_until([&] { return paints >= want; });
  }
  // The handler writes to the local paints, so it must be gone before this returns, also after a
  // timeout.
  g_signal_handler_disconnect(clock, id);
  return ok;
}

bool menu_shown() {
  // A menu lives in a popup window of its own, which it maps once it holds the seat's grab.
  bool shown = false;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) shown = true;
  }
  // Frees the list alone; the windows in it are not owned here.
  g_list_free(tops);
  return shown;
}

bool takes_standin_certificate(platform::WebView& view, const std::string& url) {
  const std::string file =
      (std::filesystem::path(build::kStandinCaFile).parent_path() / "server.pem").string();
  GError* error = nullptr;
  auto cert =
      GObjectRef<GTlsCertificate>::adopt(g_tls_certificate_new_from_file(file.c_str(), &error));
  g_clear_error(&error);
  auto* ctx = webkit_web_view_get_context(WEBKIT_WEB_VIEW(static_cast<WebView&>(view).widget()));
  // Allows nothing new: it answers true only where a failed load would be let through anyway.
  return cert && platform().web.accept_certificate(ctx, url, cert.get());
}

bool load_until_title(platform::WebView& view, const std::string& url, const std::string& title,
                      std::chrono::milliseconds timeout) {
  // A reference to the view's own handler slot. The earlier handler is copied, still called for
  // each load that ends, and put back below, because the replacement captures locals of this
  // function.
  auto& finished = view.handlers().load_finished;
  const auto before = finished;
  int ends = 0;
  finished = [&](const std::string& at) {
    ++ends;
    if (before) before(at);
  };
  int loads = 1;
  view.navigate(url);
  int seen = 0;
  const bool shown = run_until(
      [&] {
        if (view.title() == title) return true;
        // Asks again once per new end and only while nothing loads. With a failed first load, ends
        // is 1 and seen 0, so seen becomes 1 and the second load starts. After the fifth it just
        // waits for the title.
        if (ends != seen && !view.is_loading() && loads < 5) {
          seen = ends;
          ++loads;
          view.navigate(url);
        }
        return false;
      },
      timeout);
  finished = before;
  return shown;
}

unsigned pixel_at(int x, int y) {
  GdkPixbuf* pb = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
  // No colour can equal this, as a pixel fills only the low 24 bits: bytes 0x12, 0x34, 0x56 give
  // 0x123456.
  if (!pb) return 0xFFFFFFFFu;
  const guchar* p = gdk_pixbuf_get_pixels(pb);
  unsigned rgb = (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
  g_object_unref(pb);
  return rgb;
}

Point inner_origin(platform::Window& window) {
  auto* widget = static_cast<Window&>(window).widget();
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
  return {x, y};
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<OwnProcess> own_processes() {
  // Each process lists its children per thread; the walk starts at this program and so sees no
  // process of another test or session.
  std::vector<OwnProcess> out;
  std::vector<pid_t> todo{getpid()};
  while (!todo.empty()) {
    const pid_t parent = todo.back();
    todo.pop_back();
    std::error_code ec;
    const std::string tasks = "/proc/" + std::to_string(parent) + "/task";
    // The error_code forms keep a process that ends during the walk from throwing; its listing
    // just stops.
    for (auto it = std::filesystem::directory_iterator(tasks, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      std::istringstream children(slurp((it->path() / "children").string()));
      for (pid_t child = 0; children >> child;) {
        const std::string stat = slurp("/proc/" + std::to_string(child) + "/stat");
        // The name stands in parentheses and may hold spaces or parentheses itself, hence the
        // first '(' and the last ')'. For "7 (a b) S 1" these are at 2 and 6, which gives the name
        // "a b" and, at 8, the state S.
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size())
          continue;  // ended meanwhile
        out.push_back({child, parent, stat.substr(open + 1, close - open - 1), stat[close + 2]});
        todo.push_back(child);
      }
    }
  }
  return out;
}

std::vector<int> web_processes() {
  std::vector<int> out;
  // The kernel's cut to 15 characters takes the last "s" of the name, so the full spelling would
  // never match.
  for (const OwnProcess& p : own_processes())
    if (p.name == "WebKitWebProces") out.push_back(p.pid);
  return out;
}

std::string temp_dir() {
  static std::string dir = [] {
    // A writable array, because g_mkdtemp fills in the X's in place. The static around it makes
    // one folder serve the whole process.
    char tmpl[] = "/tmp/qm-gtk-test.XXXXXX";
    return std::string(g_mkdtemp(tmpl));
  }();
  return dir;
}

std::string screenshot(const std::string& name) {
  const char* dir = g_getenv("QM_SCREENSHOT_DIR");
  std::string folder = dir ? dir : temp_dir();
  std::filesystem::create_directories(folder);
  std::string file = folder + "/" + name + ".png";
  std::string cmd = "import -window root " + file;
  int status = 0;
  if (!g_spawn_command_line_sync(cmd.c_str(), nullptr, nullptr, &status, nullptr) || status != 0)
    return "";
  return file;
}

}  // namespace qm::platform::gtk::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  using namespace qm::platform;
  namespace t = qm::platform::gtk::testing;
  t::g_platform = gtk::Platform::create(t::temp_dir() + "/data", t::temp_dir() + "/cache");
  if (!t::g_platform) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  t::g_platform->web.register_scheme("qmapp", [](const SchemeRequest& req) {
    // qmapp://host/path?query -> "host/path"
    std::string rest = req.url.substr(req.url.find("://") + 3);
    rest = rest.substr(0, rest.find_first_of("?#"));
    // Looked up at each request, so a test can add or change pages after the scheme is registered.
    auto& pages = t::app_pages();
    auto it = pages.find(rest);
    if (it == pages.end()) return SchemeResponse{404, "text/plain", {}, "not found"};
    return SchemeResponse{it->second.status, it->second.content_type, it->second.headers,
                          it->second.body};
  });
  int rc = RUN_ALL_TESTS();
  // Dropped here and not at static destruction, where the page map, built later, would be
  // destroyed before the backend whose handler reads it.
  t::g_platform.reset();
  return rc;
}
