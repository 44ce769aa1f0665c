#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/content_filters.h"
#include "platform/geometry.h"
#include "util/result.h"

namespace qm::platform {

class WebView;

// Which data folder a web view uses: the persistent one of the app windows (cookies and storage
// survive a restart) or a private, in-memory one.
enum class DataStore { persistent, ephemeral };

// A script run at document start in the page's own world, before the page's scripts.
struct PageScript {
  std::string source;
  bool all_frames = false;  // false: the top document only
};

struct WebViewOptions {
  std::string label;
  std::string url;  // loaded once the view exists; empty loads nothing
  // Placement in its window's content area; nullopt fills that area and follows its size.
  std::optional<Rect> bounds;
  DataStore data = DataStore::persistent;
  // Scripts run at document start in the top frame only, before the page's own, in this order.
  std::vector<std::string> init_scripts;
  std::string user_agent;  // empty keeps the engine's
  bool visible = true;
  bool devtools = false;  // allows the developer tools to open
  // Run after init_scripts, in this order, each in the frames it names.
  std::vector<PageScript> page_scripts;
  // The view paints no background of its own: where its page paints nothing (a transparent
  // body), the views below it show through.
  bool transparent = false;
  // Non-empty: the view belongs to this private session, and `data` is ignored. The views of one
  // session share a data store of their own in memory (cookies, storage, caches), which no other
  // view sees; it is made with the session's first view and dropped with its last. Custom
  // schemes, the command handler and trusted certificates hold there as in every other store.
  std::string private_session;
  // Non-empty: the views of one group in one data store share web processes, as many to one as
  // the context's bound allows (WebContext::limit_process_group), so that an end of a process
  // ends the views it holds. For the program's own pages, never for outside ones.
  std::string process_group;
  // For pages that are not the program's: a page's script opens a window only while it handles
  // a person's click or key (the engine refuses the others before any new-window request), and
  // its window.print() opens the print dialog only right after one, never while one is open.
  bool script_dialogs_need_gesture = false;
  // For outside pages in the persistent store: the view starts in a web process started ahead,
  // when one is up, instead of waiting for its own to start. While views that ask for it exist,
  // the context keeps one such process ready (an idle page of its own), made again a while
  // after one is taken. Ignored for a private session and a process group.
  bool spare_process = false;
};

// Which cookies a view's loads go without: none, those of sites other than the page's, or all.
enum class BlockedCookies { none, third_party, all };

// Receives what the page posts to a page-world message handler: the text, when the page posted
// a string of at most kMaxPageMessage bytes (anything else is dropped). It is page input: check
// it before acting on it. UI thread.
using PageMessageReceiver = std::function<void(const std::string& text)>;
inline constexpr std::size_t kMaxPageMessage = 16 * 1024;

struct NavigationRequest {
  std::string url;
  // true when the top document is known to navigate (a load started from code, a link the person
  // clicked in the top document), false for a frame, nullopt when the engine does not say (other
  // page-started navigations on WebKitGTK). Treat nullopt as "may be a frame": never move the
  // view or open anything outside it on its account; main_frame_response is the sure point.
  std::optional<bool> main_frame;
  bool user_gesture = false;
  bool redirect = false;
};
enum class NavigationDecision { allow, cancel };

struct NewWindowRequest {
  std::string url;  // may be empty or "about:blank" for script-opened windows
  bool user_gesture = false;
  // The person's press or key in the view that the gesture comes from, numbered per view from
  // 1; 0 when the view had none (a gesture of a script the program ran). A handler that calls
  // window.open again and again brings the same number each time.
  std::uint64_t activation = 0;
};
// Where the engine's new view goes when a new-window request is granted. The window must exist.
struct NewWindowTarget {
  std::string window_label;
  WebViewOptions view;  // url is ignored: the engine loads the requested page
  // Called once, as soon as the new view is made and before it loads anything: the owner puts
  // its handlers on it there.
  std::function<void(WebView& view)> created;
  // Called once, after the request was answered, when the new view is ready to show: with the
  // size the page asked for (window.open's width and height; none when it named none), which the
  // engine knows only then; a page that asks for exactly the window's present size cannot be told
  // from one that asks for none. The owner may size, show or drop the window there.
  std::function<void(std::optional<Size> requested)> ready;
};

struct DownloadStart {
  std::uint64_t id = 0;
  std::string url;
  std::string suggested_name;
  // A person asked for it: a click or key press in the page led to it, or the program started
  // the load or the download itself. False for what a page's script starts on its own.
  bool user_gesture = false;
  // The committed top document it was started under, numbered uniquely in the process; 0 before
  // the view's first.
  std::uint64_t page_load = 0;
};
struct DownloadProgress {
  std::uint64_t id = 0;
  std::uint64_t received = 0;
  std::uint64_t total = 0;  // 0 when unknown
};
struct DownloadDone {
  std::uint64_t id = 0;
  std::string url;
  std::string path;  // empty when unknown
  bool ok = false;   // false for errors, cancels and bodies shorter than announced
};

enum class PermissionKind {
  camera,
  microphone,
  camera_and_microphone,  // one request for both devices
  display_capture,
  notifications,
  geolocation,
  other
};
// ask: a native prompt decides; engine_default: the engine's own handling (WebKit denies).
enum class PermissionAnswer { allow, deny, ask, engine_default };

struct Cookie {
  enum class SameSite { unset, none, lax, strict };
  std::string name;
  std::string value;
  std::string domain;
  std::string path = "/";
  std::optional<std::int64_t> max_age;  // seconds; nullopt for a session cookie
  bool secure = false;
  bool http_only = false;
  SameSite same_site = SameSite::unset;
};

struct FindOptions {
  bool case_sensitive = false;
  bool backwards = false;
  bool wrap = true;
};

// The editing commands a view runs where its keyboard focus is (a text field, an editor).
enum class EditingCommand { undo, redo, cut, copy, paste, select_all };

struct WebViewHandlers {
  std::function<NavigationDecision(const NavigationRequest&)> navigation;
  // The top document's response arrived (the one point where the engine always knows the frame):
  // a last chance to stop a top-level load. Never called for frames.
  std::function<NavigationDecision(const std::string& url)> main_frame_response;
  // nullopt denies; the view is never opened without a handler.
  std::function<std::optional<NewWindowTarget>(const NewWindowRequest&)> new_window;
  // Answers the destination path, or nullopt to cancel the download. The engine writes only an
  // empty file of this user that is no link (replacing it) or a path where nothing is yet;
  // anything else ends the download as failed.
  std::function<std::optional<std::string>(const DownloadStart&)> download_started;
  std::function<void(const DownloadProgress&)> download_progress;
  std::function<void(const DownloadDone&)> download_done;
  std::function<void(const std::string& url)> load_started;
  // The top document's main resource was redirected to `url` (frames never report this).
  std::function<void(const std::string& url)> load_redirected;
  std::function<void(const std::string& url)> load_finished;
  // The top document at `url` could not load (not called for a load that was stopped or gave
  // way to another). Its load_finished follows; then the engine's error page for the address,
  // a load of its own (started, finished) that is no page of the web.
  std::function<void(const std::string& url)> load_failed;
  std::function<void(const std::string& title)> title_changed;
  // The page called window.close() (pop-ups opened by script): the owner decides what goes.
  std::function<void()> close_requested;
  // Answers ask when unset.
  std::function<PermissionAnswer(PermissionKind, const std::string& page_url)> permission;
};

class WebView {
 public:
  virtual ~WebView() = default;

  virtual const std::string& label() const = 0;
  virtual const std::string& window_label() const = 0;

  virtual void navigate(const std::string& url) = 0;
  virtual void reload() = 0;
  virtual void stop() = 0;
  virtual void back() = 0;
  virtual void forward() = 0;
  virtual bool can_go_back() const = 0;
  virtual bool can_go_forward() const = 0;
  // The committed URL of the top document; never taken from the page.
  virtual std::string url() const = 0;
  virtual std::string title() const = 0;
  virtual bool is_loading() const = 0;
  // Downloads the URL through the download handlers, without showing it.
  virtual void download(const std::string& url) = 0;

  // Adds a script for every later document (top frame, document start).
  virtual void add_init_script(const std::string& source) = 0;
  // Replaces the page scripts (WebViewOptions::page_scripts) for the documents that begin from
  // now on, the one whose response is being decided included.
  virtual void set_page_scripts(const std::vector<PageScript>& scripts) = 0;
  // Runs source in the page. The callback, when given, gets the result as JSON text, or nullopt
  // when the script threw or the result cannot be written as JSON.
  virtual void eval(const std::string& source,
                    std::function<void(std::optional<std::string> json)> done = {}) = 0;

  virtual std::string user_agent() const = 0;
  virtual void set_user_agent(const std::string& ua) = 0;
  // Whether the pages' own scripts run (those of their markup and those they load); scripts the
  // program runs or injects run either way. Applies to the loads from now on.
  virtual void set_page_scripts_enabled(bool enabled) = 0;
  virtual bool page_scripts_enabled() const = 0;

  virtual void set_cookie(const Cookie& cookie, std::function<void(bool ok)> done = {}) = 0;
  virtual void cookies(const std::string& url, std::function<void(std::vector<Cookie>)> done) = 0;

  virtual double zoom() const = 0;
  virtual void set_zoom(double level) = 0;

  // Writes the page as a PDF file without a dialog; done(ok, error text).
  virtual void print_to_pdf(const std::string& path,
                            std::function<void(bool ok, const std::string& error)> done) = 0;
  // Opens the print dialog for the page. Fails, with a text a person can read, when the engine
  // cannot print it (no page, its web process gone, an error while the dialog was open).
  virtual util::Status print_interactive() = 0;

  // Finds and highlights the text in the page; the page sees neither the text nor the search.
  // `counted`, when given, gets the engine's count of the matches, once.
  virtual void find(const std::string& text, const FindOptions& options,
                    std::function<void(std::size_t matches)> counted) = 0;
  virtual void find_clear() = 0;
  virtual void open_devtools() = 0;
  // Runs the command in the page as its own keys would; nothing where it does not apply.
  virtual void run_editing_command(EditingCommand command) = 0;

  virtual Rect bounds() const = 0;
  virtual void set_bounds(const Rect& bounds) = 0;
  virtual bool is_visible() const = 0;
  virtual void set_visible(bool visible) = 0;
  virtual void focus() = 0;
  // The person's button presses and keys in the view so far (0: none), counted as
  // NewWindowRequest::activation numbers them.
  virtual std::uint64_t input_serial() const = 0;

  // The page-world handler `name`: while a receiver is set, the view's pages (every frame) find
  // window.webkit.messageHandlers[name] and what they post to it reaches the receiver; an empty
  // receiver removes the handler. Pages see a change from their next document on at the latest.
  // False, and nothing changes, for an empty name or one the backend keeps for itself.
  virtual bool set_page_message_receiver(const std::string& name, PageMessageReceiver receiver) = 0;

  // Replaces the view's content-blocking lists; they apply to its loads from now on.
  virtual void set_content_filters(const std::vector<std::shared_ptr<ContentFilter>>& filters) = 0;
  // The lists set last (of this backend's store).
  virtual std::vector<std::shared_ptr<ContentFilter>> current_content_filters() const = 0;
  // The view's loads from now on neither send nor store the cookies `which` names.
  virtual void set_blocked_cookies(BlockedCookies which) = 0;

  // Set from the UI thread; handlers run on the UI thread.
  virtual WebViewHandlers& handlers() = 0;
};

}  // namespace qm::platform
