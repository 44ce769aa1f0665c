#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/platform.h"

typedef struct _GtkWidget GtkWidget;

namespace qm::platform::gtk::testing {

// The one backend of the test process (made in main, before any test).
Platform& platform();

// Spins the GTK loop until cond holds or the time runs out; answers cond().
bool run_until(const std::function<bool()>& cond,
               std::chrono::milliseconds timeout = std::chrono::seconds(60));
// Spins the loop for a while: only where nothing can be waited for (an absence, after an event
// that gave it its chance, or a quirk of the engine or the window system that nobody reports).
void pump(std::chrono::milliseconds how_long);

// Pages served from memory on qmapp://<host><path>; set before a test loads them.
struct AppPage {
  std::string body;
  std::string content_type = "text/html";
  Headers headers;
  int status = 200;
};
std::map<std::string, AppPage>& app_pages();  // key: "host/path", e.g. "localhost/index.html"

// Evaluates an expression in the view and waits for its JSON result.
std::optional<std::string> eval_json(platform::WebView& view, const std::string& expr,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(30));
// Waits until the expression's JSON result equals `want`; answers the last result seen.
std::string wait_for_json(platform::WebView& view, const std::string& expr, const std::string& want,
                          std::chrono::milliseconds timeout = std::chrono::seconds(60));

// A round trip through the view's web process: true once a script sent now has answered, and so
// once what the view was asked before, and what its page sent before that answer, is handled.
bool round_trip(platform::WebView& view);
// Waits until the steps posted on the loop so far have run: one posted now comes after them.
bool posted_steps_run();
// Waits until the toolkit has handled the input events the X server made so far (a round trip to
// the server, then the events it brought): pointer moves and keys sent by xdotool, focus changes.
void input_handled();
// Waits until the view's page has the keyboard focus (its window is focused).
bool page_focused(platform::WebView& view);
// Waits until the view's page has drawn two more frames and its window has been painted twice
// since: what the page shows is on the screen.
bool painted(platform::WebView& view);
// Waits until the toolkit has painted the widget's window twice more.
bool painted(GtkWidget* widget);
// Whether a menu of the toolkit (a menu bar's, a context menu) is open on the screen.
bool menu_shown();

// Whether the view's context takes the stand-in service's certificate for the host of url
// already: the trust, once given, lasts as long as the process (another test, an earlier repeat).
bool takes_standin_certificate(platform::WebView& view, const std::string& url);

// Loads url until the view's title is `title`: a load that ends without it (a failed one, whose
// error page the engine then loads in its own time, or one that page replaced) is followed by
// another, five loads at most.
bool load_until_title(platform::WebView& view, const std::string& url, const std::string& title,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Colour of one screen pixel, as 0xRRGGBB.
unsigned pixel_at(int x, int y);
// Where the window's inner area (below its frame, a menu bar included) starts on the screen.
Point inner_origin(platform::Window& window);

// The whole content of a file ("" when it cannot be read).
std::string slurp(const std::string& path);
// A process below this test program: its parent, the kernel's name of it (cut to 15
// characters) and its state letter ('Z' once ended and not yet reaped).
struct OwnProcess {
  pid_t pid;
  pid_t parent;
  std::string name;
  char state;
};
// The processes below this test program, walked down from it through each one's children.
std::vector<OwnProcess> own_processes();
// The web processes of this test program (in the sandbox they are its grandchildren).
std::vector<int> web_processes();

std::string temp_dir();
std::string screenshot(const std::string& name);  // answers the file written ("" on failure)

}  // namespace qm::platform::gtk::testing
