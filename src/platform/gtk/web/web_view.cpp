/*
 * Drives one page view on WebKitGTK: builds the widget with its scripts, settings and context,
 * turns engine signals into calls of the owner's handlers, and gives the program loading,
 * scripting, cookies, printing, find and layout. Signals arrive in static callbacks that carry the
 * view as user data. State noted on one path is read on another: navigate, reload, back and
 * forward leave the URL that the policy decision takes for a top-level load, and presses and
 * clicks leave times that gate printing and mark links. Work that may outlive the view, downloads
 * among it, reaches it through a handle the destructor empties first.
 */
#include "platform/gtk/web/web_view.h"

#include <webkit2/webkit2.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

#include "platform/gtk/web/page_scripts.h"
#include "platform/gtk/web/web_context.h"
#include "platform/gtk/windows/window.h"

namespace qm::platform::gtk {
namespace {

// The widget carries a plain pointer to its WebView under this key. The constructor sets it,
// from_widget reads it, and the destructor clears it so that a late lookup finds null.
constexpr const char* kViewKey = "qm-view";

// The engine's getters answer null for "nothing there", such as the URI of a view that has loaded
// nothing; building a std::string from null is undefined, so null becomes the empty string here.
std::string str(const char* s) {
  return s ? s : "";
}

// A null world means the page's own script world; a named one keeps the script's globals apart
// from the page's while both see the same document.
WebKitUserScript* top_frame_script(const std::string& source, const char* world) {
  if (world)
    return webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                            nullptr, nullptr);
  return webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
}

// Where the pointer is in the widget's own coordinates, as its tooltip queries give them.
Point pointer_in(GtkWidget* w) {
  GdkWindow* window = gtk_widget_get_window(w);
  // A widget that is not realized has no window yet. The answer {-1, -1} lies outside the widget,
  // so it matches no position inside it.
  if (!window) return {-1, -1};
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(w)));
  int x = -1, y = -1;
  gdk_window_get_device_position(window, pointer, &x, &y, nullptr);
  // A widget without a window of its own draws in its parent's, so the position is relative to
  // that one and the widget's offset has to come off: pointer at 250,80 with the widget placed at
  // 200,50 gives 50,30.
  if (!gtk_widget_get_has_window(w)) {
    GtkAllocation a;
    gtk_widget_get_allocation(w, &a);
    x -= a.x;
    y -= a.y;
  }
  return {x, y};
}

// For scripts that stay as long as the view does: the manager holds its own reference, so ours
// goes at once and nothing is left to remove the script by. Scripts that get replaced go through
// add_page_scripts instead.
void add_script(WebKitUserContentManager* ucm, const std::string& source, const char* world) {
  WebKitUserScript* s = top_frame_script(source, world);
  webkit_user_content_manager_add_script(ucm, s);
  webkit_user_script_unref(s);
}

// A transparent view over other views. Without compositing the engine copies its pixels onto the
// window, transparent ones included, which leaves black where the views below should show; drawn
// into a group of its own first, it is then laid over them.
gboolean draw_over(GtkWidget* widget, cairo_t* cr, gpointer) {
  cairo_push_group(cr);
  // Calls the class's draw function directly. Emitting the signal or asking for a redraw here
  // would come back into this handler.
  GTK_WIDGET_GET_CLASS(widget)->draw(widget, cr);
  cairo_pop_group_to_source(cr);
  cairo_paint(cr);
  // TRUE ends the emission, so the widget's default draw does not paint the pixels a second time
  // straight onto the window.
  return TRUE;  // drawn
}

// Sorts the engine's request types into the program's kinds; whatever is not recognised becomes
// other, which the prompt words in general terms.
PermissionKind permission_kind(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* um = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // Asked before video and audio, so a screen share is named as such and is never put to the
    // person as a camera request.
    if (webkit_user_media_permission_is_for_display_device(um))
      return PermissionKind::display_capture;
    const bool video = webkit_user_media_permission_is_for_video_device(um);
    const bool audio = webkit_user_media_permission_is_for_audio_device(um);
    if (video && audio) return PermissionKind::camera_and_microphone;
    if (video) return PermissionKind::camera;
    if (audio) return PermissionKind::microphone;
    return PermissionKind::other;
  }
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::notifications;
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::geolocation;
  return PermissionKind::other;
}

// The words complete the question "Allow origin to ...?" in ask_person, so each must read on after
// "to".
const char* permission_text(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::camera:
      return "use your camera";
    case PermissionKind::microphone:
      return "use your microphone";
    case PermissionKind::camera_and_microphone:
      return "use your camera and microphone";
    case PermissionKind::display_capture:
      return "share your screen";
    case PermissionKind::notifications:
      return "show notifications";
    case PermissionKind::geolocation:
      return "know your location";
    case PermissionKind::other:
      // There is no default label, so a compiler that warns about unhandled enumerators points
      // here when a kind is added. The general text below serves other and any value outside the
      // list.
      break;
  }
  return "use a feature of your computer";
}

// The native prompt behind PermissionAnswer::ask.
void ask_person(GtkWidget* view, WebKitPermissionRequest* request, PermissionKind kind,
                const std::string& page_url) {
  // For a widget that is in no window GTK answers the topmost ancestor, possibly the widget
  // itself; hence the check below before it is used as the dialog's parent.
  GtkWidget* top = gtk_widget_get_toplevel(view);
  // The question names the origin alone, as in scheme and host, and falls back to the whole URL
  // when no origin can be taken from it.
  std::string origin = url_origin(page_url).value_or(page_url);
  GtkWidget* dialog =
      gtk_message_dialog_new(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr,
                             GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                             "Allow %s to %s?", origin.c_str(), permission_text(kind));
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Deny", GTK_RESPONSE_REJECT, "Allow",
                         GTK_RESPONSE_ACCEPT, nullptr);
  // Only an explicit Allow grants the request. Closing the dialog with Escape or the window button
  // also arrives here, with another response code, and denies. The handler's data is a reference
  // of its own on the request, because the answer comes long after the permission signal has
  // returned.
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
                     auto* req = static_cast<WebKitPermissionRequest*>(data);
                     if (response == GTK_RESPONSE_ACCEPT)
                       webkit_permission_request_allow(req);
                     else
                       webkit_permission_request_deny(req);
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   g_object_ref(request));
  // Drops the reference taken just above once the dialog object is gone. Tying it to the dialog
  // rather than to the response covers the case where the parent window takes the dialog down with
  // no response at all.
  g_object_weak_ref(
      G_OBJECT(dialog), [](gpointer req, GObject*) { g_object_unref(req); }, request);
  // Shown without a nested loop: ask_person returns at once, and the request stays open until the
  // response handler runs.
  gtk_widget_show(dialog);
}

// Used on the way into the engine. The default branch covers none and also unset, but set_cookie
// does not call this for unset.
SoupSameSitePolicy same_site(Cookie::SameSite s) {
  switch (s) {
    case Cookie::SameSite::strict:
      return SOUP_SAME_SITE_POLICY_STRICT;
    case Cookie::SameSite::lax:
      return SOUP_SAME_SITE_POLICY_LAX;
    default:
      return SOUP_SAME_SITE_POLICY_NONE;
  }
}

// Copies the engine's cookie into the program's type, so the caller may free the original right
// afterwards.
Cookie from_soup(SoupCookie* c) {
  Cookie out;
  out.name = str(soup_cookie_get_name(c));
  out.value = str(soup_cookie_get_value(c));
  out.domain = str(soup_cookie_get_domain(c));
  out.path = str(soup_cookie_get_path(c));
  out.secure = soup_cookie_get_secure(c);
  out.http_only = soup_cookie_get_http_only(c);
  switch (soup_cookie_get_same_site_policy(c)) {
    case SOUP_SAME_SITE_POLICY_STRICT:
      out.same_site = Cookie::SameSite::strict;
      break;
    case SOUP_SAME_SITE_POLICY_LAX:
      out.same_site = Cookie::SameSite::lax;
      break;
    case SOUP_SAME_SITE_POLICY_NONE:
      out.same_site = Cookie::SameSite::none;
      break;
  }
  // A session cookie has no expiry date, and max_age then stays as a fresh Cookie has it.
  if (GDateTime* exp = soup_cookie_get_expires(c)) {
    GDateTime* now = g_date_time_new_now_utc();
    // The absolute date becomes seconds from now, cut toward zero: an expiry 90.7 seconds ahead
    // gives 90, and one already past gives zero or less.
    out.max_age = g_date_time_difference(exp, now) / G_TIME_SPAN_SECOND;
    g_date_time_unref(now);
  }
  return out;
}

// Per-download bookkeeping, kept on the download object.
struct DownloadRec {
  // Weak, and pointing at the view's own slot: a download may run on after its view is gone. Read
  // it through live(), which covers both a freed slot and an emptied one.
  std::weak_ptr<WebView*> view;
  std::uint64_t id;
  // Empty until the handler has named a destination. Signals::finished relies on that to tell a
  // download refused at the start from one that failed later.
  std::string path;
  // Set by the engine's failure signal and also by our own refusals; whichever it was, finished
  // turns it into the one report.
  bool failed = false;
  bool user_gesture = false;
  // The number of the page the view had committed when the download began; it stays 0 for a
  // download without a view.
  std::uint64_t page_load = 0;
};
// Shared by all views, so an id names one download in the whole process. Both counters begin at 1,
// which leaves 0 free for "none".
std::atomic<std::uint64_t> next_download_id{1};
std::atomic<std::uint64_t> next_page_load{1};

// Whether the engine may write the destination: a file the handler has just made, empty and no
// link (the engine then replaces it), or nothing yet (the engine makes it and never replaces a
// file that turns up meanwhile). Anything else it would overwrite or write through.
std::optional<bool> overwrite_for(const std::string& path) {
  // lstat looks at the name itself and does not follow it, so a symbolic link fails the
  // regular-file test below even when its target is an empty file.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return errno == ENOENT ? std::optional<bool>(false) : std::nullopt;
  // All three must hold: a regular file, zero bytes, owned by the effective user. A file of 12
  // bytes, a directory or another user's empty file falls through to "no".
  if (S_ISREG(st.st_mode) && st.st_size == 0 && st.st_uid == ::geteuid()) return true;
  return std::nullopt;
}

// Shown instead of a page whose web process kept ending.
std::string process_ended_page(const std::string& url) {
  // The URL lands inside a double-quoted attribute, so quotes, angle brackets and ampersands have
  // to be escaped, or a URL holding a quote would end the attribute and add markup to the page.
  GCharPtr href(g_markup_escape_text(url.c_str(), -1));
  return "<!doctype html><html><head><meta charset=\"utf-8\">"
         "<meta name=\"color-scheme\" content=\"light dark\"><title>Page stopped</title></head>"
         "<body style=\"font:15px/1.5 system-ui,sans-serif;text-align:center;padding:80px 24px\">"
         "<h1 style=\"font-size:24px;font-weight:600\">This page stopped working</h1>"
         "<p>It ended several times within a minute, so it is not loaded again by itself.</p>"
         "<p><a href=\"" +
         std::string(href.get()) + "\">Try again</a></p></body></html>";
}

// Null in two cases: the slot is freed, or it still exists because someone holds a strong copy
// (run_print_dialog does) but the destructor has emptied it.
WebView* live(const std::weak_ptr<WebView*>& weak) {
  auto p = weak.lock();
  return p ? *p : nullptr;
}

}  // namespace

// Passes the method's name along, so a failed thread check can say which call it was.
void WebView::on_ui(const char* what) const {
  require_ui_thread(context_.loop(), what);
}

// The callbacks the constructor and adopt_download connect. Nested in the class so that plain
// functions, as the C signals need, can reach the view's private state.
struct WebView::Signals {
  // TRUE tells the engine that the decision has been made here; FALSE leaves it to the engine's
  // default. Each path that returns TRUE has called use or ignore on the decision first.
  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, WebView* self) {
    auto& h = self->handlers_;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      // The first load, which a held one replaces.
      if (self->engine_answered()) {
        // Ignoring this load makes the engine report it as interrupted by a policy change, which
        // load_failed does not pass on to the owner. The held URL has already been posted for
        // loading by engine_answered.
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      NavigationRequest req;
      req.url = str(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
      req.user_gesture = webkit_navigation_action_is_user_gesture(action);
      req.redirect = webkit_navigation_action_is_redirect(action);
      // Marks a load that the program asked for; it then counts as a person's wish when the
      // gesture is noted below, even though the engine saw no click.
      bool ours = false;
      // The engine does not say which frame navigates; a load we started ourselves is the top's.
      if (!self->expected_main_.empty() &&
          (req.url == self->expected_main_ || req.url == self->expected_main_ + "/")) {
        req.main_frame = true;
        ours = true;
        // Good for one load only. Left in place, a frame that later went to the same URL would be
        // taken for the top document.
        self->expected_main_.clear();
      } else if (req.user_gesture && !self->clicked_link_.empty() &&
                 req.url == self->clicked_link_ &&
                 g_get_monotonic_time() - self->clicked_at_us_ < 2 * G_USEC_PER_SEC) {
        // A link the person clicked in the top document (frames cannot reach that listener).
        req.main_frame = true;
        // Used up like the expected URL: one click vouches for one navigation, and only within two
        // seconds of it.
        self->clicked_link_.clear();
      }
      // A load the program started was asked for by a person (an address typed, a reload).
      self->gestures_.note(req.url, req.user_gesture || ours, req.redirect, g_get_monotonic_time());
      // Comes after the gesture has been noted, because adopt_download asks for it later whether
      // or not the owner handles navigation.
      if (!h.navigation) return FALSE;
      if (h.navigation(req) == NavigationDecision::cancel) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // Frames and subresources are let through unasked; only the response that would become the
      // top document goes to the owner.
      if (!webkit_response_policy_decision_is_main_frame_main_resource(rd) ||
          !h.main_frame_response)
        return FALSE;
      std::string url =
          str(webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(rd)));
      if (h.main_frame_response(url) == NavigationDecision::cancel) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;  // the engine shows or downloads as it would
    }
    return FALSE;  // new-window actions go on to "create"
  }

  // What the first showing of a pop-up needs, kept apart from the view itself. The signal
  // connection owns it, and fn is moved out at the first emission, so a second one posts an empty
  // function.
  struct ReadyToShow {
    EventLoop& loop;
    std::function<void(std::optional<Size>)> fn;
  };

  // The page's window features are known only now.
  static void ready_to_show(WebKitWebView* view, ReadyToShow* r) {
    GdkRectangle g{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &g);
    // Without a size of its own the engine reports the window's present one.
    int w = 0, h = 0;
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (GTK_IS_WINDOW(top)) gtk_window_get_size(GTK_WINDOW(top), &w, &h);
    // Stays empty unless the page asked for a size. In a window of 1200x800, a reported 1200x800
    // is only the present size and counts as none, while 400x300 is passed on.
    std::optional<Size> size;
    if (g.width > 0 && g.height > 0 && (g.width != w || g.height != h))
      size = Size{g.width, g.height};
    // Posted: the owner may drop the view, which must not happen inside its own signal.
    r->loop.post([fn = std::exchange(r->fn, {}), size] {
      if (fn) fn(size);
    });
  }

  // Answers the widget in which the engine opens the new page. Each null on the way (no handler,
  // no target, no such window, no view) means that no window opens.
  static GtkWidget* create(WebKitWebView* view, WebKitNavigationAction* action, WebView* self) {
    if (!self->handlers_.new_window) return nullptr;
    NewWindowRequest req;
    req.url = str(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    req.user_gesture = webkit_navigation_action_is_user_gesture(action);
    // Ties the request to the press or key that caused it: the serial grows with each input, so
    // two requests with the same number come from the same one.
    if (req.user_gesture) req.activation = self->input_serial_;
    auto target = self->handlers_.new_window(req);
    if (!target) return nullptr;
    Window* win = self->owner_.manager().gtk_window(target->window_label);
    if (!win) return nullptr;
    WebViewOptions opts = target->view;
    // The engine loads the requested URL into the widget it gets back. Left in the options, the
    // URL would be loaded by the constructor as well.
    opts.url.clear();
    // The opener is handed on because WebKit requires the view returned from this signal to be
    // related to the one that emitted it.
    WebView* created = win->add_related_view(opts, view);
    if (!created) return nullptr;
    // Runs before the widget goes back to the engine, so the owner can set up the new view before
    // its first load.
    if (target->created) target->created(*created);
    if (target->ready) {
      // The box belongs to the connection below, whose closure notifier frees it when the
      // connection ends, whether or not the signal was ever emitted.
      gpointer ready = box_for_glib(std::make_unique<ReadyToShow>(
          ReadyToShow{self->context_.loop(), std::move(target->ready)}));
      g_signal_connect_data(
          created->widget(), "ready-to-show", G_CALLBACK(ready_to_show), ready,
          [](gpointer data, GClosure*) { release_boxed<ReadyToShow>(data); }, GConnectFlags{});
    }
    return created->widget();
  }

  static void load_changed(WebKitWebView* view, WebKitLoadEvent event, WebView* self) {
    (void)self->engine_answered();
    std::string url = str(webkit_web_view_get_uri(view));
    // Commit is the point where the new document replaces the old one. Until then committed_ names
    // the page still on show, which is what a reload after a lost process should bring back.
    if (event == WEBKIT_LOAD_COMMITTED) {
      self->let_spare_go();
      self->committed_ = url;
      // A fresh number for each commit, a reload of the same URL included, so downloads can be
      // told apart by the page that started them.
      self->page_load_ = next_page_load++;
      // Puts back the colour that paint_until_first_page replaced. The exchange empties it, so
      // later commits leave the background alone.
      if (auto before = std::exchange(self->background_before_, std::nullopt)) {
        const GdkRGBA rgba{(*before)[0], (*before)[1], (*before)[2], (*before)[3]};
        webkit_web_view_set_background_color(view, &rgba);
      }
    }
    if (event == WEBKIT_LOAD_STARTED && self->handlers_.load_started)
      self->handlers_.load_started(url);
    if (event == WEBKIT_LOAD_REDIRECTED && self->handlers_.load_redirected)
      self->handlers_.load_redirected(url);
    if (event == WEBKIT_LOAD_FINISHED && self->handlers_.load_finished)
      self->handlers_.load_finished(url);
  }

  static gboolean load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                              WebView* self) {
    (void)self->engine_answered();
    // The engine's own handler shows its error page after every failure but these.
    const bool gave_way =
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
    // A load that was cancelled or gave way to a policy decision, as with a held navigation or a
    // link that turned into a download, is not a failure to the owner.
    if (!gave_way && self->handlers_.load_failed) self->handlers_.load_failed(str(uri));
    // Lets the engine's own handler run in every case, since it is the one that shows the error
    // page.
    return FALSE;
  }

  static void title(WebKitWebView* view, GParamSpec*, WebView* self) {
    if (self->handlers_.title_changed)
      self->handlers_.title_changed(str(webkit_web_view_get_title(view)));
  }

  // Receives the address of a link clicked in the top document, which decide_policy matches
  // against the navigation that follows.
  static void link_clicked(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, WebView* self) {
    // Answered before the value is looked at, so the promise on the script's side settles even
    // when the message is not a string.
    JSCValue* none = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, none);
    g_object_unref(none);
    if (!jsc_value_is_string(value)) return;
    GCharPtr href(jsc_value_to_string(value));
    self->clicked_link_ = href ? href.get() : "";
    // Starts the two seconds in which decide_policy accepts this link.
    self->clicked_at_us_ = g_get_monotonic_time();
  }

  // The engine fetches the dragged data itself; these only look at it on the way.
  static void drag_data(GtkWidget*, GdkDragContext* ctx, int, int, GtkSelectionData* data, guint,
                        guint, WebView* self) {
    // Another context means another drag, so a drop still waiting for data belongs to the old one
    // and is forgotten.
    if (self->drag_ != ctx) {
      self->drag_ = ctx;
      self->drop_pending_ = false;
    }
    // Data can arrive several times during one drag; each arrival replaces the paths and does not
    // add to them.
    self->drag_paths_.clear();
    if (char** uris = gtk_selection_data_get_uris(data)) {
      // An address that is not a local file, such as a dragged web link, yields no path and is
      // skipped.
      for (char** u = uris; *u; ++u)
        if (GCharPtr path{g_filename_from_uri(*u, nullptr, nullptr)})
          self->drag_paths_.push_back(path.get());
      g_strfreev(uris);
    }
    // The drop came first and was waiting for this data.
    if (self->drop_pending_) self->report_drop();
  }

  // Drop and data come in either order. With paths already here for this drag, the drop is
  // reported now; otherwise it is marked pending and drag_data reports it on arrival.
  static gboolean drag_drop(GtkWidget*, GdkDragContext* ctx, int, int, guint, WebView* self) {
    if (self->drag_ == ctx && !self->drag_paths_.empty())
      self->report_drop();
    else {
      self->drag_ = ctx;
      self->drop_pending_ = true;
    }
    return FALSE;  // the page gets its drop as well
  }

  static void process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, WebView* self) {
    self->web_process_ended();
  }

  // A page's window.print(): gated views open the dialog only right after the person's press in
  // the view and never while one is open; the dialog runs here, so the engine's does not.
  static gboolean page_print(WebKitWebView*, WebKitPrintOperation* op, WebView* self) {
    // A view without the gate leaves printing to the engine and its own dialog.
    if (!self->gate_script_dialogs_) return FALSE;
    // Zero means no press to go by: none has happened yet, or a dialog has used it up. It is
    // tested apart, because soon after the machine starts the clock itself may be below two
    // seconds.
    const bool pressed = self->last_input_us_ != 0 &&
                         g_get_monotonic_time() - self->last_input_us_ < 2 * G_USEC_PER_SEC;
    // TRUE without a dialog swallows the call, so a page printing in a loop gets nothing on the
    // screen.
    if (self->print_dialog_open_ || !pressed) return TRUE;
    self->last_input_us_ = 0;          // one press, one dialog
    (void)self->run_print_dialog(op);  // the engine reports its own failures to the page
    return TRUE;
  }

  // The engine does not say which question a count belongs to, so counts are matched to callbacks
  // by their order in find_counts_.
  static void counted_matches(WebKitFindController*, guint count, WebView* self) {
    if (self->find_counts_.empty()) return;
    auto done = std::move(self->find_counts_.front());
    // Taken off the queue before it is called, since the callback may start another find and push
    // onto the same queue.
    self->find_counts_.pop_front();
    if (done) done(count);
  }

  static void page_close(WebKitWebView*, WebView* self) {
    if (self->handlers_.close_requested) self->handlers_.close_requested();
  }

  static gboolean tls_error(WebKitWebView* view, const char* uri, GTlsCertificate* cert,
                            GTlsCertificateFlags, WebView* self) {
    if (!uri || !self->context_.accept_certificate(webkit_web_view_get_context(view), uri, cert))
      return FALSE;  // the engine shows its error page
    // The certificate is now allowed for that host, so the same address is loaded again, through
    // navigate so that it counts as a top-level load of the program's.
    self->navigate(uri);
    return TRUE;
  }

  static gboolean permission(WebKitWebView* view, WebKitPermissionRequest* request, WebView* self) {
    PermissionKind kind = permission_kind(request);
    std::string url = self->url();
    PermissionAnswer answer =
        self->handlers_.permission ? self->handlers_.permission(kind, url) : PermissionAnswer::ask;
    // FALSE hands the request back unanswered. The other answers end in TRUE, and for ask the
    // decision follows when the dialog is answered.
    if (answer == PermissionAnswer::engine_default) return FALSE;  // WebKit decides (denies)
    if (answer == PermissionAnswer::allow)
      webkit_permission_request_allow(request);
    else if (answer == PermissionAnswer::deny)
      webkit_permission_request_deny(request);
    else
      ask_person(GTK_WIDGET(view), request, kind, url);
    return TRUE;
  }

  static void invoke(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                     WebView* self) {
    self->context_.dispatch(*self, value, reply);
  }

  static gboolean decide_destination(WebKitDownload* download, const char* suggested,
                                     DownloadRec* rec) {
    // With the view gone there is nobody to name a destination: path stays empty and the download
    // is cancelled below.
    WebView* self = live(rec->view);
    std::optional<std::string> path;
    if (self && self->handlers_.download_started) {
      DownloadStart start{rec->id,
                          str(webkit_uri_request_get_uri(webkit_download_get_request(download))),
                          str(suggested), rec->user_gesture, rec->page_load};
      path = self->handlers_.download_started(start);
    }
    if (!path) {
      // Marked by hand, with the path still empty; finished takes that pair as "refused" and
      // reports nothing.
      rec->failed = true;
      webkit_download_cancel(download);
      return TRUE;
    }
    // Recorded before the check below, so that a destination turned down there is still reported
    // as failed under its path.
    rec->path = *path;
    const std::optional<bool> overwrite = overwrite_for(*path);
    if (!overwrite) {
      // Reported as a failed download of that path: the handler has its entry.
      rec->failed = true;
      webkit_download_cancel(download);
      return TRUE;
    }
    // The engine wants the destination as a file URI. The conversion fails for a path that is not
    // absolute, and the plain path is then passed on.
    GCharPtr uri(g_filename_to_uri(path->c_str(), nullptr, nullptr));
    webkit_download_set_allow_overwrite(download, *overwrite);
    webkit_download_set_destination(download, uri ? uri.get() : path->c_str());
    return TRUE;
  }

  static void received(WebKitDownload* download, guint64, DownloadRec* rec) {
    WebView* self = live(rec->view);
    if (!self || !self->handlers_.download_progress) return;
    WebKitURIResponse* res = webkit_download_get_response(download);
    // The expected size is 0 while there is no response or the server gave no length; a progress
    // bar cannot divide by it.
    DownloadProgress p{rec->id, webkit_download_get_received_data_length(download),
                       res ? webkit_uri_response_get_content_length(res) : 0};
    self->handlers_.download_progress(p);
  }

  // Only a note: WebKit emits finished after failed too, and the single report to the owner is
  // made there.
  static void failed(WebKitDownload*, GError*, DownloadRec* rec) { rec->failed = true; }

  static void finished(WebKitDownload* download, DownloadRec* rec) {
    WebView* self = live(rec->view);
    if (rec->path.empty() && rec->failed) return;  // refused before it began: nothing to say
    WebKitURIResponse* res = webkit_download_get_response(download);
    // Zero stands for an unknown length and turns the length check off. With 1000 announced and
    // 400 received the download counts as failed; with 0 announced, any amount is accepted.
    guint64 total = res ? webkit_uri_response_get_content_length(res) : 0;
    guint64 got = webkit_download_get_received_data_length(download);
    // A body shorter than its Content-Length is a failure, whatever the engine makes of it.
    bool ok = !rec->failed && (total == 0 || got == total);
    if (self && self->handlers_.download_done) {
      DownloadDone done{rec->id,
                        str(webkit_uri_request_get_uri(webkit_download_get_request(download))),
                        rec->path, ok};
      self->handlers_.download_done(done);
    }
  }
};

// Order matters: the content manager and settings are construction properties, so they come first;
// then the context and a process to share are chosen, then the widget is made, its signals are
// connected, and only at the end does a load begin.
WebView::WebView(WebContext& context, Window& owner, const WebViewOptions& options,
                 WebKitWebView* related)
    : context_(context),
      owner_(owner),
      label_(options.label),
      bounds_(options.bounds.value_or(Rect{})),
      fill_(!options.bounds.has_value()),
      alive_(std::make_shared<WebView*>(this)) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  // Connected before the handler name is registered, so no message can arrive while nobody
  // listens.
  g_signal_connect(ucm,
                   (std::string("script-message-with-reply-received::") + kBridgeHandler).c_str(),
                   G_CALLBACK(Signals::invoke), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kBridgeHandler,
                                                                         kBridgeWorld);
  g_signal_connect(ucm,
                   (std::string("script-message-with-reply-received::") + kLinkHandler).c_str(),
                   G_CALLBACK(Signals::link_clicked), this);
  // Registered in the isolated world, like the bridge, so the page's own scripts do not find this
  // handler.
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kLinkHandler,
                                                                         kBridgeWorld);
  // The bridge goes in ahead of the caller's scripts, so that it is in place when they run at
  // document start.
  add_script(ucm, bridge_world_script(), kBridgeWorld);
  add_script(ucm, page_entry_script(), nullptr);
  for (const auto& s : options.init_scripts) add_script(ucm, s, nullptr);
  add_page_scripts(ucm, options.page_scripts);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options.devtools);
  gate_script_dialogs_ = options.script_dialogs_need_gesture;
  // A view whose dialogs need a gesture also may not open windows from script without one.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, !gate_script_dialogs_);
  if (context.simulates_capture_devices())
    webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  if (!options.user_agent.empty())
    webkit_settings_set_user_agent(settings, options.user_agent.c_str());

  // Stays null for a pop-up, which is built from its opener alone; a related view takes its
  // context from the view it is related to.
  WebKitWebContext* ctx = nullptr;
  if (related) {
    // A pop-up lives in its opener's context, and so in its session.
    if (WebView* opener = from_widget(related)) session_ = opener->session_;
    // The result is not needed, but the call is: it counts this view in the session, and the
    // destructor's release must have its match. Otherwise the session could end while the pop-up
    // still uses it.
    context.acquire(session_, options.data);
  } else {
    session_ = options.private_session;
    ctx = context.acquire(session_, options.data);
    if (!options.process_group.empty()) {
      // Without a peer, related stays null and the view starts a process of its own, which later
      // members of the group may then join.
      if (WebView* peer = context.join_process_group(ctx, options.process_group, *this))
        related = peer->view_.get();
    } else if (options.spare_process) {
      // Remembered so that the destructor signs off exactly those views that signed on here.
      spare_context_ = ctx;
      context.add_spare_user(ctx);
      // May be empty when no spare is ready yet; the view then starts like any other.
      spare_ = context.take_spare(ctx);
      related = spare_.get();
    }
  }
  // A related view starts in the web process of the view it is related to.
  GtkWidget* w =
      related
          ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                    "user-content-manager", ucm, "settings", settings, nullptr))
          : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx,
                                    "user-content-manager", ucm, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(ucm);
  // A new widget carries a floating reference; sinking makes it ours, so the widget survives being
  // taken out of its container.
  view_ = GObjectRef<WebKitWebView>::sink(WEBKIT_WEB_VIEW(w));
  if (options.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_.get(), &clear);
    g_signal_connect(w, "draw", G_CALLBACK(draw_over), nullptr);
  }
  g_object_set_data(G_OBJECT(w), kViewKey, this);

  g_signal_connect(w, "decide-policy", G_CALLBACK(Signals::decide_policy), this);
  g_signal_connect(w, "create", G_CALLBACK(Signals::create), this);
  g_signal_connect(w, "load-changed", G_CALLBACK(Signals::load_changed), this);
  g_signal_connect(w, "load-failed", G_CALLBACK(Signals::load_failed), this);
  g_signal_connect(w, "notify::title", G_CALLBACK(Signals::title), this);
  g_signal_connect(w, "permission-request", G_CALLBACK(Signals::permission), this);
  g_signal_connect(w, "load-failed-with-tls-errors", G_CALLBACK(Signals::tls_error), this);
  g_signal_connect(w, "close", G_CALLBACK(Signals::page_close), this);
  g_signal_connect(w, "print", G_CALLBACK(Signals::page_print), this);
  // The find controller and the content manager are objects of their own, so the destructor has to
  // disconnect from them separately.
  g_signal_connect(webkit_web_view_get_find_controller(view_.get()), "counted-matches",
                   G_CALLBACK(Signals::counted_matches), this);
  g_signal_connect(w, "web-process-terminated", G_CALLBACK(Signals::process_terminated), this);
  g_signal_connect(w, "drag-data-received", G_CALLBACK(Signals::drag_data), this);
  g_signal_connect(w, "drag-drop", G_CALLBACK(Signals::drag_drop), this);
  // Noted before the engine sees the press, which it keeps to itself.
  auto* on_press = +[](GtkWidget*, GdkEventButton* e, WebView* self) -> gboolean {
    // A double click sends an extra event of another type besides its two presses; counting only
    // plain presses keeps it at two inputs.
    if (e->type == GDK_BUTTON_PRESS) {
      self->last_press_ =
          ButtonPress{e->button, static_cast<int>(e->x_root), static_cast<int>(e->y_root), e->time};
      self->last_input_us_ = g_get_monotonic_time();
      ++self->input_serial_;
    }
    // FALSE lets the press go on to the engine; this handler only takes notes.
    return FALSE;
  };
  g_signal_connect(w, "button-press-event", G_CALLBACK(on_press), this);
  // Any key counts as a sign of the person, so a print or pop-up started from the keyboard passes
  // the same tests as one from the mouse.
  auto* on_key = +[](GtkWidget*, GdkEventKey*, WebView* self) -> gboolean {
    self->last_input_us_ = g_get_monotonic_time();
    ++self->input_serial_;
    return FALSE;
  };
  g_signal_connect(w, "key-press-event", G_CALLBACK(on_key), this);
  // A stale tooltip is not shown until the pointer has moved; the engine then works it out
  // anew from where the pointer is.
  auto* on_tooltip =
      +[](GtkWidget* w, gint x, gint y, gboolean, GtkTooltip*, WebView* self) -> gboolean {
    if (!self->tooltip_stale_at_) return FALSE;
    // Another position means that the pointer has moved: the mark is cleared and this very query
    // already goes through to the engine.
    if (*self->tooltip_stale_at_ != Point{x, y}) {
      self->tooltip_stale_at_.reset();
      return FALSE;
    }
    // Keeps the engine's own handler from running, and FALSE below then means that there is no
    // tooltip to show.
    g_signal_stop_emission_by_name(w, "query-tooltip");
    return FALSE;
  };
  g_signal_connect(w, "query-tooltip", G_CALLBACK(on_tooltip), this);
  if (options.visible) gtk_widget_show(w);
  // Last, because a load starts asking decide-policy and the other signals, which have to be
  // connected by then.
  if (!options.url.empty()) navigate(options.url);
}

WebView::~WebView() {
  *alive_ = nullptr;
  GtkWidget* w = widget();
  // From here on from_widget answers null, so a download that starts during the teardown is
  // adopted without a view.
  g_object_set_data(G_OBJECT(w), kViewKey, nullptr);
  // Disconnected before the widget is destroyed, since the destruction can itself emit signals and
  // their callbacks would reach a half-destroyed view.
  g_signal_handlers_disconnect_by_data(w, this);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_find_controller(view_.get()), this);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_.get()), this);
  drop_page_receivers();
  // Gives back the references that add_page_scripts kept for a later removal.
  for (WebKitUserScript* s : page_scripts_) webkit_user_script_unref(s);
  if (GtkWidget* parent = gtk_widget_get_parent(w)) gtk_container_remove(GTK_CONTAINER(parent), w);
  gtk_widget_destroy(w);
  context_.leave_process_group(*this);
  context_.cancel_fetches(label_);
  // Still held only when no page was ever committed; otherwise let_spare_go has handed it on and
  // emptied the member.
  if (spare_) gtk_widget_destroy(GTK_WIDGET(spare_.get()));
  if (spare_context_) context_.remove_spare_user(spare_context_);
  // After the steps above, which still work with the context: this may be the last view of a
  // private session, whose context ends with it.
  context_.release(session_);
}

WebView* WebView::from_widget(WebKitWebView* view) {
  return static_cast<WebView*>(g_object_get_data(G_OBJECT(view), kViewKey));
}

// Gives a new download its record and decides whether a person asked for it, either because the
// program requested this URL or because a recent gesture led to it.
void WebView::adopt_download(WebKitDownload* download) {
  WebKitWebView* v = webkit_download_get_web_view(download);
  WebView* self = v ? from_widget(v) : nullptr;
  auto rec = std::make_unique<DownloadRec>();
  rec->view = self ? std::weak_ptr<WebView*>(self->alive_) : std::weak_ptr<WebView*>();
  rec->id = next_download_id++;
  if (self) {
    const std::string url = str(webkit_uri_request_get_uri(webkit_download_get_request(download)));
    auto& asked = self->program_downloads_;
    // One entry vouches for one download. When the program asks for the same URL twice there are
    // two entries, and each download takes one.
    if (auto it = std::find(asked.begin(), asked.end(), url); it != asked.end()) {
      asked.erase(it);
      rec->user_gesture = true;
    } else {
      rec->user_gesture = self->gestures_.gesture_for(url, g_get_monotonic_time());
    }
    rec->page_load = self->page_load_;
  }
  DownloadRec* r = rec.get();
  // The download owns the record from here on, so the raw pointer given to the four handlers stays
  // valid for as long as they can be called.
  g_object_set_data_full(G_OBJECT(download), "qm-download", rec.release(),
                         [](gpointer p) { take_user_data<DownloadRec>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(Signals::decide_destination), r);
  g_signal_connect(download, "received-data", G_CALLBACK(Signals::received), r);
  g_signal_connect(download, "failed", G_CALLBACK(Signals::failed), r);
  g_signal_connect(download, "finished", G_CALLBACK(Signals::finished), r);
}

// Clears the drag's state before the event goes out, so one drop is reported once and a handler
// finds the view ready for the next drag.
void WebView::report_drop() {
  drop_pending_ = false;
  drag_ = nullptr;
  std::vector<std::string> paths = std::move(drag_paths_);
  drag_paths_.clear();
  // A drop of text or web links carries no files and raises no event; the page still gets it.
  if (paths.empty()) return;
  WindowEvent ev(WindowEvent::Kind::files_dropped);
  ev.paths = std::move(paths);
  owner_.manager().emit(owner_.label(), ev);
}

// The posted task takes over the reference, so the spare lives until the task runs and the
// destructor does not destroy it again.
void WebView::let_spare_go() {
  if (!spare_) return;
  // Not inside this view's signal: the spare is a view of the engine's too.
  context_.loop().post(
      [spare = std::exchange(spare_, {})] { gtk_widget_destroy(GTK_WIDGET(spare.get())); });
}

// Covers the time before the first page with a colour of the caller's. Meant for one call before
// the first commit, since what it saves as "before" is whatever colour is set at that moment.
void WebView::paint_until_first_page(std::uint32_t rgb) {
  GdkRGBA before{};
  webkit_web_view_get_background_color(view_.get(), &before);
  background_before_ = {before.red, before.green, before.blue, before.alpha};
  // The colour is packed as 0xRRGGBB and the engine wants fractions: 0x336699 gives 0.2, 0.4 and
  // 0.6, fully opaque.
  const GdkRGBA color{((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                      (rgb & 0xFF) / 255.0, 1.0};
  webkit_web_view_set_background_color(view_.get(), &color);
}

// Called at the engine's first sign of life. Navigating to A, then B, then C before it answers
// loads only A and holds C; the first signal about A then posts the load of C and returns true, so
// that decide_policy drops A. Without a held load the answer is false and A goes on.
bool WebView::engine_answered() {
  answered_ = true;
  if (!std::exchange(awaiting_answer_, false) || !held_load_) return false;
  // Not inside the engine's signal: the load replaces the one it is about. A navigate meanwhile
  // changes what is held.
  context_.loop().post([weak = std::weak_ptr<WebView*>(alive_)] {
    WebView* self = live(weak);
    // The process may have ended between posting and running, which drops the held load and leaves
    // nothing to do.
    if (!self || !self->held_load_) return;
    // Emptied before the load, so later navigations go straight to the engine again.
    // expected_main_ still names this URL from the navigate that held it.
    const std::string url = *std::exchange(self->held_load_, std::nullopt);
    webkit_web_view_load_uri(self->view_.get(), url.c_str());
  });
  return true;
}

void WebView::web_process_ended() {
  // The next process starts as the first did; a held load is the requested one, loaded below.
  held_load_.reset();
  awaiting_answer_ = false;
  answered_ = false;
  find_counts_.clear();  // their answers died with the process
  context_.process_group_ended(*this);
  // The page last shown is preferred; before any commit it is the address last asked for.
  const std::string& url = committed_.empty() ? requested_ : committed_;
  if (url.empty()) return;  // nothing was shown: the next load starts a process again
  // The clock counts microseconds and is passed on in milliseconds. A refusal means too many
  // restarts in a short time, and the page that says so is shown instead of another attempt.
  if (restarts_.take(g_get_monotonic_time() / 1000)) {
    navigate(url);
    return;
  }
  const std::string page = process_ended_page(url);
  // Loaded under the address of the failed page, so the view still reports that URL and not a
  // blank one.
  webkit_web_view_load_alternate_html(view_.get(), page.c_str(), url.c_str(), nullptr);
}

GtkWidget* WebView::widget() const {
  return GTK_WIDGET(view_.get());
}
const std::string& WebView::window_label() const {
  return owner_.label();
}

// Until the engine has answered the first load, only the newest address is kept and nothing
// further is sent; engine_answered sends it on.
void WebView::navigate(const std::string& url) {
  on_ui("gtk::WebView::navigate");
  // Set even for a held load, so that decide_policy recognises the address when it is finally
  // loaded.
  expected_main_ = url;
  requested_ = url;
  if (awaiting_answer_ || held_load_) {
    held_load_ = url;
    return;
  }
  // Only the first load of a web process waits like this; web_process_ended resets the flag for
  // the next process.
  if (!answered_) awaiting_answer_ = true;
  webkit_web_view_load_uri(view_.get(), url.c_str());
}
void WebView::reload() {
  on_ui("gtk::WebView::reload");
  // Our own reload is the top document's load, as navigate's is.
  if (const char* uri = webkit_web_view_get_uri(view_.get())) expected_main_ = uri;
  webkit_web_view_reload(view_.get());
}
void WebView::stop() {
  on_ui("gtk::WebView::stop");
  webkit_web_view_stop_loading(view_.get());
}
// The person's Back and Forward are the program's own loads of the top document.
void WebView::back() {
  on_ui("gtk::WebView::back");
  // The target is read from the history before moving, as decide_policy will compare its address.
  // Without an entry the expected address stays as it was.
  WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view_.get());
  if (WebKitBackForwardListItem* item = webkit_back_forward_list_get_back_item(list))
    expected_main_ = str(webkit_back_forward_list_item_get_uri(item));
  webkit_web_view_go_back(view_.get());
}
void WebView::forward() {
  on_ui("gtk::WebView::forward");
  WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view_.get());
  if (WebKitBackForwardListItem* item = webkit_back_forward_list_get_forward_item(list))
    expected_main_ = str(webkit_back_forward_list_item_get_uri(item));
  webkit_web_view_go_forward(view_.get());
}
bool WebView::can_go_back() const {
  on_ui("gtk::WebView::can_go_back");
  return webkit_web_view_can_go_back(view_.get());
}
bool WebView::can_go_forward() const {
  on_ui("gtk::WebView::can_go_forward");
  return webkit_web_view_can_go_forward(view_.get());
}
std::string WebView::url() const {
  on_ui("gtk::WebView::url");
  return str(webkit_web_view_get_uri(view_.get()));
}
std::string WebView::title() const {
  on_ui("gtk::WebView::title");
  return str(webkit_web_view_get_title(view_.get()));
}
bool WebView::is_loading() const {
  on_ui("gtk::WebView::is_loading");
  return webkit_web_view_is_loading(view_.get());
}

void WebView::download(const std::string& url) {
  on_ui("gtk::WebView::download");
  // The context's download-started hands it to adopt_download like any other; asked for by the
  // program, it counts as asked for by a person.
  program_downloads_.push_back(url);
  // An entry whose download never starts would stay for good, so the list keeps at most 32; the
  // 33rd request pushes out the oldest.
  if (program_downloads_.size() > 32) program_downloads_.erase(program_downloads_.begin());
  // The reference returned is ours and is not needed, because the record travels with the download
  // and not with the view.
  if (WebKitDownload* d = webkit_web_view_download_uri(view_.get(), url.c_str())) g_object_unref(d);
}

void WebView::add_init_script(const std::string& source) {
  on_ui("gtk::WebView::add_init_script");
  // Cannot be taken back: set_page_scripts does not touch it. It runs from the next document on,
  // as scripts are injected at document start.
  add_script(webkit_web_view_get_user_content_manager(view_.get()), source, nullptr);
}

void WebView::add_page_scripts(WebKitUserContentManager* ucm,
                               const std::vector<PageScript>& scripts) {
  for (const PageScript& script : scripts) {
    WebKitUserScript* s =
        webkit_user_script_new(script.source.c_str(),
                               script.all_frames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES
                                                 : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, s);
    // The creation reference is kept on purpose, because removing a script later needs this same
    // pointer.
    page_scripts_.push_back(s);
  }
}

void WebView::set_page_scripts(const std::vector<PageScript>& scripts) {
  on_ui("gtk::WebView::set_page_scripts");
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view_.get());
  // Removed one by one, since clearing the manager would also take away the bridge and the init
  // scripts.
  for (WebKitUserScript* s : page_scripts_) {
    webkit_user_content_manager_remove_script(ucm, s);
    webkit_user_script_unref(s);
  }
  page_scripts_.clear();
  add_page_scripts(ucm, scripts);
}

void WebView::eval(const std::string& source,
                   std::function<void(std::optional<std::string>)> done) {
  on_ui("gtk::WebView::eval");
  using Done = std::function<void(std::optional<std::string>)>;
  // Runs in the page's own world. The length is passed along, so a null character inside the
  // source does not cut it short.
  webkit_web_view_evaluate_javascript(
      view_.get(), source.c_str(), static_cast<gssize>(source.size()), nullptr, nullptr, nullptr,
      [](GObject* obj, GAsyncResult* res, gpointer data) {
        // Takes the callback back from the raw pointer; it is freed when this function ends, on
        // success and on failure alike.
        auto cb = take_user_data<Done>(data);
        GError* err = nullptr;
        JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(obj), res, &err);
        std::optional<std::string> out;
        if (v) {
          // Undefined has no JSON form, so a script without a result answers "null". Others come
          // as JSON text: 1+1 gives 2, and a string comes with its quotes.
          if (jsc_value_is_undefined(v)) {
            out = "null";
          } else if (GCharPtr json{jsc_value_to_json(v, 0)}) {
            out = json.get();
          }
          g_object_unref(v);
        }
        if (err) g_error_free(err);
        // An empty answer means that the script threw, could not run or gave a value without a
        // JSON form.
        if (*cb) (*cb)(std::move(out));
      },
      to_user_data(Done(std::move(done))));
}

std::string WebView::user_agent() const {
  on_ui("gtk::WebView::user_agent");
  return str(webkit_settings_get_user_agent(webkit_web_view_get_settings(view_.get())));
}
void WebView::set_user_agent(const std::string& ua) {
  on_ui("gtk::WebView::set_user_agent");
  // The settings object was made for this view in the constructor, so other views keep their own
  // user agent.
  webkit_settings_set_user_agent(webkit_web_view_get_settings(view_.get()), ua.c_str());
}

// The markup's scripts only: evaluated scripts and user scripts (the program's) still run.
void WebView::set_page_scripts_enabled(bool enabled) {
  on_ui("gtk::WebView::set_page_scripts_enabled");
  webkit_settings_set_enable_javascript_markup(webkit_web_view_get_settings(view_.get()), enabled);
}
bool WebView::page_scripts_enabled() const {
  on_ui("gtk::WebView::page_scripts_enabled");
  return webkit_settings_get_enable_javascript_markup(webkit_web_view_get_settings(view_.get()));
}

void WebView::set_cookie(const Cookie& cookie, std::function<void(bool)> done) {
  on_ui("gtk::WebView::set_cookie");
  using Done = std::function<void(bool)>;
  // An age of -1 makes a session cookie, which is the case for a cookie without max_age; an age of
  // 0 expires at once.
  SoupCookie* c =
      soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), cookie.domain.c_str(),
                      cookie.path.c_str(), cookie.max_age ? static_cast<int>(*cookie.max_age) : -1);
  soup_cookie_set_secure(c, cookie.secure);
  soup_cookie_set_http_only(c, cookie.http_only);
  // Unset leaves the attribute as the library makes it; passing it through same_site would turn it
  // into an explicit "none".
  if (cookie.same_site != Cookie::SameSite::unset)
    soup_cookie_set_same_site_policy(c, same_site(cookie.same_site));
  WebKitCookieManager* cm = webkit_website_data_manager_get_cookie_manager(
      webkit_web_view_get_website_data_manager(view_.get()));
  webkit_cookie_manager_add_cookie(
      cm, c, nullptr,
      [](GObject* obj, GAsyncResult* res, gpointer data) {
        auto cb = take_user_data<Done>(data);
        GError* err = nullptr;
        bool ok = webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(obj), res, &err);
        if (err) g_error_free(err);
        if (*cb) (*cb)(ok);
      },
      to_user_data(Done(std::move(done))));
  soup_cookie_free(c);
}

void WebView::cookies(const std::string& url, std::function<void(std::vector<Cookie>)> done) {
  on_ui("gtk::WebView::cookies");
  using Done = std::function<void(std::vector<Cookie>)>;
  WebKitCookieManager* cm = webkit_website_data_manager_get_cookie_manager(
      webkit_web_view_get_website_data_manager(view_.get()));
  webkit_cookie_manager_get_cookies(
      cm, url.c_str(), nullptr,
      [](GObject* obj, GAsyncResult* res, gpointer data) {
        auto cb = take_user_data<Done>(data);
        GError* err = nullptr;
        GList* list =
            webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(obj), res, &err);
        std::vector<Cookie> out;
        // On an error the list is null, so the loop does not run and the caller gets an empty
        // vector.
        for (GList* l = list; l; l = l->next)
          out.push_back(from_soup(static_cast<SoupCookie*>(l->data)));
        // The list and its cookies are handed over to us; the values were copied above, so both
        // can go.
        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        if (err) g_error_free(err);
        if (*cb) (*cb)(std::move(out));
      },
      to_user_data(Done(std::move(done))));
}

double WebView::zoom() const {
  on_ui("gtk::WebView::zoom");
  return webkit_web_view_get_zoom_level(view_.get());
}
void WebView::set_zoom(double level) {
  on_ui("gtk::WebView::set_zoom");
  webkit_web_view_set_zoom_level(view_.get(), level);
}

void WebView::print_to_pdf(const std::string& path,
                           std::function<void(bool, const std::string&)> done) {
  on_ui("gtk::WebView::print_to_pdf");
  using Done = std::function<void(bool, const std::string&)>;
  // Carries the failure text from the failed signal to the finished one, where the caller is told.
  struct Job {
    Done done;
    std::string error;
  };
  WebKitPrintOperation* op = webkit_print_operation_new(view_.get());
  GtkPrintSettings* settings = gtk_print_settings_new();
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri ? uri.get() : path.c_str());
  webkit_print_operation_set_print_settings(op, settings);
  g_object_unref(settings);
  // Owned by the finished connection and only borrowed by the failed one; it is freed once,
  // together with the operation's connections.
  auto* job = static_cast<Job*>(to_user_data(Job{std::move(done), {}}));
  g_signal_connect(op, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* e, Job* j) {
                     j->error = e && e->message ? e->message : "print failed";
                   }),
                   job);
  g_signal_connect_data(
      op, "finished", G_CALLBACK(+[](WebKitPrintOperation* o, Job* j) {
        if (j->done) j->done(j->error.empty(), j->error);
        // The operation works on after this method returns, so the reference is released here and
        // not after the start below.
        g_object_unref(o);  // the reference taken at creation
      }),
      job, [](gpointer j, GClosure*) { take_user_data<Job>(j); }, GConnectFlags(0));
  webkit_print_operation_print(op);
}

util::Status WebView::print_interactive() {
  on_ui("gtk::WebView::print_interactive");
  // A view that has loaded nothing has no address, and so nothing to print.
  if (str(webkit_web_view_get_uri(view_.get())).empty()) {
    return util::fail("There is no page to print.");
  }
  if (print_dialog_open_) return util::fail("A print dialog is already open for this page.");
  // The engine keeps the operation alive while it prints; this reference lasts the dialog.
  auto op = GObjectRef<WebKitPrintOperation>::adopt(webkit_print_operation_new(view_.get()));
  return run_print_dialog(op.get());
}

util::Status WebView::run_print_dialog(WebKitPrintOperation* op) {
  // Belongs to the connection on the operation, so the caller must hold the operation until this
  // method returns: the text is read after the dialog has closed.
  auto* error = static_cast<std::string*>(to_user_data(std::string()));
  g_signal_connect_data(
      op, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* e, std::string* out) {
        *out = e && e->message ? e->message : "The page could not be printed.";
      }),
      error, [](gpointer p, GClosure*) { take_user_data<std::string>(p); }, GConnectFlags(0));
  GtkWidget* top = gtk_widget_get_toplevel(widget());
  // The dialog runs a loop of its own, in which the view may go.
  const std::shared_ptr<WebView*> alive = alive_;
  // Refuses a second dialog while the first one's loop runs, both from print_interactive and from
  // the page's own print call.
  print_dialog_open_ = true;
  // Runs the dialog to its end; a failure the engine reports by then is the answer.
  webkit_print_operation_run_dialog(op, GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
  // No member may be touched after the dialog without this test; the local copy of the handle
  // keeps the slot readable even when the view is gone.
  if (*alive) print_dialog_open_ = false;
  if (!error->empty()) return util::fail(*error);
  // A dialog the person cancelled ends here too: it reports no failure and so counts as success.
  return {};
}

void WebView::find(const std::string& text, const FindOptions& options,
                   std::function<void(std::size_t)> counted) {
  on_ui("gtk::WebView::find");
  guint32 flags = WEBKIT_FIND_OPTIONS_NONE;
  if (!options.case_sensitive) flags |= WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE;
  if (options.backwards) flags |= WEBKIT_FIND_OPTIONS_BACKWARDS;
  if (options.wrap) flags |= WEBKIT_FIND_OPTIONS_WRAP_AROUND;
  WebKitFindController* finder = webkit_web_view_get_find_controller(view_.get());
  // The same text again moves to the next or previous match.
  if (text == str(webkit_find_controller_get_search_text(finder)) &&
      (webkit_find_controller_get_options(finder) & ~guint32{WEBKIT_FIND_OPTIONS_BACKWARDS}) ==
          (flags & ~guint32{WEBKIT_FIND_OPTIONS_BACKWARDS})) {
    // Direction is left out of the comparison above, so changing from forwards to backwards steps
    // from the current match and does not begin a new search.
    if (options.backwards)
      webkit_find_controller_search_previous(finder);
    else
      webkit_find_controller_search_next(finder);
  } else {
    webkit_find_controller_search(finder, text.c_str(), flags, G_MAXUINT);
  }
  // Each count asked is answered once, in order; a view that lost its process answers none.
  constexpr std::size_t kPendingCounts = 64;
  if (find_counts_.size() >= kPendingCounts) find_counts_.pop_front();
  // Queued before the question is put, so the answer finds its callback waiting.
  find_counts_.push_back(std::move(counted));
  webkit_find_controller_count_matches(finder, text.c_str(), flags, G_MAXUINT);
}

void WebView::find_clear() {
  on_ui("gtk::WebView::find_clear");
  // Ends the search and its highlighting; counts already asked for stay queued for their answers.
  webkit_find_controller_search_finish(webkit_web_view_get_find_controller(view_.get()));
}

void WebView::open_devtools() {
  on_ui("gtk::WebView::open_devtools");
  // The inspector needs this setting, so it is switched on even for a view that was created
  // without devtools.
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_.get()), TRUE);
  webkit_web_inspector_show(webkit_web_view_get_inspector(view_.get()));
}

void WebView::run_editing_command(EditingCommand command) {
  on_ui("gtk::WebView::run_editing_command");
  const char* name = WEBKIT_EDITING_COMMAND_UNDO;
  switch (command) {
    case EditingCommand::undo:
      name = WEBKIT_EDITING_COMMAND_UNDO;
      break;
    case EditingCommand::redo:
      name = WEBKIT_EDITING_COMMAND_REDO;
      break;
    case EditingCommand::cut:
      name = WEBKIT_EDITING_COMMAND_CUT;
      break;
    case EditingCommand::copy:
      name = WEBKIT_EDITING_COMMAND_COPY;
      break;
    case EditingCommand::paste:
      name = WEBKIT_EDITING_COMMAND_PASTE;
      break;
    case EditingCommand::select_all:
      name = WEBKIT_EDITING_COMMAND_SELECT_ALL;
      break;
  }
  // The engine applies the command to whatever has the focus or the selection in the page, so
  // nothing is passed along.
  webkit_web_view_execute_editing_command(view_.get(), name);
}

void WebView::set_bounds(const Rect& bounds) {
  on_ui("gtk::WebView::set_bounds");
  // What the engine last showed as the tooltip belongs to the old place: a panel opened under
  // its button would lie below it. It goes now and stays away until the pointer moves.
  if (bounds != bounds_ || fill_) {
    // Taken in the coordinates the tooltip query uses, so the handler can compare the two exactly.
    // A widget not yet realized gives -1,-1, which the first query inside the view clears.
    tooltip_stale_at_ = pointer_in(widget());
    // Makes GTK ask again at once; the handler answers "no tooltip" for the unmoved pointer, and
    // the one on show goes away.
    gtk_widget_trigger_tooltip_query(widget());
  }
  bounds_ = bounds;
  // A view given bounds no longer fills its window, even when the rectangle equals the old one.
  fill_ = false;
  // The widget is not moved here: the new values are only stored, and the window's layout is asked
  // to run again.
  owner_.relayout();
}

bool WebView::is_visible() const {
  on_ui("gtk::WebView::is_visible");
  return gtk_widget_get_visible(widget());
}
void WebView::set_visible(bool visible) {
  on_ui("gtk::WebView::set_visible");
  if (visible)
    gtk_widget_show(widget());
  else
    gtk_widget_hide(widget());
}
void WebView::focus() {
  on_ui("gtk::WebView::focus");
  gtk_widget_grab_focus(widget());
}

}  // namespace qm::platform::gtk
