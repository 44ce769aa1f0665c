#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/gobject_ref.h"
#include "platform/gtk/loop/event_loop.h"
#include "platform/page_fetch.h"
#include "platform/web_context.h"
#include "platform/web_view.h"
#include "util/running_tasks.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _JSCValue JSCValue;
typedef struct _GTlsCertificate GTlsCertificate;

namespace qm::platform::gtk {

class WebView;

// The engine contexts: the persistent one of the app windows and of every view that asks for it,
// one ephemeral context that views without a session share, and one ephemeral context for each
// private session, alive while a view of it is. Custom schemes, the download hook, trusted
// certificates and the sandbox go onto every context, those made later included; the command
// handler is one for all.
class WebContext final : public platform::WebContext {
 public:
  // data_dir and cache_dir hold the persistent context's cookies, storage and caches.
  WebContext(EventLoop& loop, const std::string& data_dir, const std::string& cache_dir);
  ~WebContext() override;

  bool register_scheme(const std::string& scheme, SchemeHandler handler,
                       SchemeFlags flags = {}) override;
  void set_command_handler(CommandHandler handler) override;
  std::unique_ptr<ContentFilterStore> open_filter_store(const std::string& folder) override;
  // The list that strips the cookies `which` names from a view's loads, compiled at the first
  // ask; `done` gets it once it is there (at once after that), none for BlockedCookies::none or
  // when it did not compile. UI thread.
  void cookie_filter(BlockedCookies which,
                     std::function<void(std::shared_ptr<ContentFilter>)> done);
  void clear_website_data(const std::string& private_session,
                          const std::vector<std::string>& keep_origins,
                          std::function<void(bool ok)> done) override;
  WebSandbox sandbox() const override { return sandbox_; }
  void limit_process_group(const std::string& group, std::size_t views_per_process) override {
    group_sizes_[group] = views_per_process;
  }

  // Test and demo builds: also accept server certificates issued by this authority (a PEM file),
  // checked against the host they are presented for. False when the file cannot be read.
  bool trust_authority(const std::string& ca_pem_file);
  // A top-level load failed on its certificate: true when it was allowed for that URL's host
  // before (the engine's restarted network process forgot it) or the authority above vouches
  // for it for that host, in which case the certificate is allowed for the host from now on.
  bool accept_certificate(WebKitWebContext* ctx, const std::string& url, GTlsCertificate* cert);
  // Accepts `cert` for `host` in every context, those made later included.
  void allow_certificate_for_host(GTlsCertificate* cert, const std::string& host);
  // Tests: views made from now on find a simulated camera and microphone.
  void simulate_capture_devices(bool on) { simulate_capture_ = on; }
  bool simulates_capture_devices() const { return simulate_capture_; }

  WebKitWebContext* context(DataStore store) const;
  // The context of a new view: its private session's (made now for the session's first view),
  // else the one of `store`. Each acquire with a session is matched by one release.
  WebKitWebContext* acquire(const std::string& session, DataStore store);
  void release(const std::string& session);
  // The sessions whose context is alive.
  std::vector<std::string> private_sessions() const;
  // Enters `view` into `group` in `ctx` and answers a live view whose web process it is to
  // share, one of the first process of the group with room; none when the view starts a process
  // of its own. Views leave when destroyed.
  WebView* join_process_group(WebKitWebContext* ctx, const std::string& group, WebView& view);
  void leave_process_group(WebView& view);
  // The web process of `view` ended: its group's views that shared it load again each in a
  // process of its own, so none of them is a peer to join any more.
  void process_group_ended(WebView& view);
  // The views that asked for a spare process (WebViewOptions::spare_process) in `ctx`: while
  // one exists, a spare page keeps a web process ready. Only the persistent context has them.
  void add_spare_user(WebKitWebContext* ctx);
  void remove_spare_user(WebKitWebContext* ctx);
  // The spare page of `ctx`, for a new view to be made related to (so it starts in that
  // process); the view keeps it until its own first page has committed. The next spare is
  // started a while later. None when there is no spare yet.
  GObjectRef<WebKitWebView> take_spare(WebKitWebContext* ctx);
  // Tests: how long after it is first asked for, or the last one was taken, a spare starts.
  void set_spare_delay(unsigned ms) { spare_delay_ms_ = ms; }
  EventLoop& loop() { return loop_; }
  // A message from the bridge of `view`; answers through `reply`.
  void dispatch(WebView& view, JSCValue* message, WebKitScriptMessageReply* reply);
  // A request of the call scheme: a page call with a raw body; answered when the command is.
  void serve_call(WebKitURISchemeRequest* request);
  // A page call whose body is `fetch`, of the page's own origin: fetched here with the cookies
  // of the view's session, and handed to the command once its answer's head is in.
  void fetch_for(WebView& view, PageCall call, PageFetch fetch, Reply reply);
  // The view goes: its fetches stop, and their bodies' reading fails.
  void cancel_fetches(const std::string& view_label);

  struct Scheme;
  class CallParts;

 private:
  struct Session {
    GObjectRef<WebKitWebContext> context;
    int views = 0;
  };
  struct AllowedCertificate {
    GObjectRef<GTlsCertificate> cert;
    std::string host;
  };
  void setup(WebKitWebContext* ctx);
  void register_scheme_on(WebKitWebContext* ctx, const std::string& scheme, Scheme& entry);
  std::vector<WebKitWebContext*> contexts() const;
  void schedule_spare();
  void start_spare();
  void drop_spare();
  void hand_fetched_on(const std::shared_ptr<PageFetchRun>& run, PageCall call, Reply reply);
  void cancel_all_fetches();

  EventLoop& loop_;
  const WebSandbox sandbox_;
  bool simulate_capture_ = false;
  GObjectRef<WebKitWebContext> persistent_;
  GObjectRef<WebKitWebContext> ephemeral_;
  std::map<std::string, Session> sessions_;
  // The views of each group, by the web process they share (one list per process).
  std::map<std::pair<WebKitWebContext*, std::string>, std::vector<std::vector<WebView*>>>
      process_groups_;
  std::map<std::string, std::size_t> group_sizes_;
  std::size_t spare_users_ = 0;
  // Long enough that the page that took the last spare has its own load under way first.
  unsigned spare_delay_ms_ = 1500;
  GObjectRef<WebKitWebView> spare_;
  std::optional<TimerId> spare_timer_;
  std::map<std::string, std::unique_ptr<Scheme>> schemes_;
  std::vector<AllowedCertificate> allowed_;
  CommandHandler handler_;
  // Calls whose body is still arriving in parts, by view label and the page's call id.
  std::map<std::string, std::shared_ptr<CallParts>> calls_;
  GObjectRef<GTlsCertificate> authority_;
  struct CookieFilters;
  std::string cookie_rules_dir_;
  std::shared_ptr<CookieFilters> cookie_filters_;  // shared with the compiles in flight
  // The fetches under way, by view label.
  std::map<std::string, std::vector<std::weak_ptr<PageFetchRun>>> fetches_;
  // Gone with the context: what was posted to the loop before and runs later does nothing.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  // Last, so that it goes first: the fetches still running are waited for.
  util::RunningTasks fetch_tasks_;
};

}  // namespace qm::platform::gtk
