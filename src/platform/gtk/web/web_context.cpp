/*
 * Connects the engine's contexts to the rest of the program. Each context goes through one setup,
 * and schemes and certificates added later are put on the contexts that already exist, so the two
 * ways together keep them alike. Page traffic comes in by two roads: a request for a registered
 * scheme is answered on the spot by its handler, while a bridge message is checked, turned into a
 * PageCall and answered whenever the command is done. Beside this, the class keeps the books on
 * private sessions, shared web processes and one spare page. Answers and deferred clean-up are
 * posted to the event loop.
 */
#include "platform/gtk/web/web_context.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "platform/gtk/web/page_scripts.h"
#include "platform/gtk/web/sandbox.h"
#include "platform/gtk/web/web_view.h"
#include "util/text.h"

namespace qm::platform::gtk {

// What serve gets as its user data: one per registered scheme, used by every context.
struct WebContext::Scheme {
  WebContext* owner;
  SchemeHandler handler;
  SchemeFlags flags;
};

namespace {

// The first character must be a letter, the rest letters, digits, '+', '-' or '.': "app-1" passes,
// "1app" and the empty string do not. The casts are needed because the character tests are
// undefined for negative char values.
bool valid_scheme(const std::string& s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

// Blocks until the stream ends, taking up to 64 KiB a turn. A read gives 0 at the end and -1 on an
// error; both stop the loop, and what was read by then is returned. A null stream gives an empty
// string.
std::string read_stream(GInputStream* in) {
  std::string out;
  if (!in) return out;
  char buf[65536];
  for (;;) {
    gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Answers one scheme request from start to end: the handler is called right here, so the page's
// request waits for as long as it takes, and the whole response body is in memory before the
// engine gets any of it.
void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* scheme = static_cast<WebContext::Scheme*>(data);
  SchemeRequest req;
  req.url = webkit_uri_scheme_request_get_uri(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  req.method = method ? method : "GET";
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, h);
    const char *name, *value;
    while (soup_message_headers_iter_next(&it, &name, &value))
      req.headers.emplace_back(name, value);
  }
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    req.body = read_stream(body);
    // The getter hands over a reference to the body stream, so it is dropped here; the URI, method
    // and headers above stay the request's own.
    g_object_unref(body);
  }
  // A request can come without a view, or from one that from_widget does not know; the label is
  // then left unset.
  if (WebKitWebView* v = webkit_uri_scheme_request_get_web_view(request))
    if (auto* view = WebView::from_widget(v)) req.web_view_label = view->label();

  SchemeResponse res = scheme->handler(req);
  // g_bytes_new copies the body, the stream keeps its own reference to the bytes, and the response
  // keeps one to the stream. That is why each can be released as soon as the next holds it, though
  // the engine reads the data after this function has returned.
  GBytes* bytes = g_bytes_new(res.body.data(), res.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(res.body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(res.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, res.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : res.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// The reply object the bridge reads: {ok, value, error}.
void send_reply(WebKitScriptMessageReply* reply, JSCContext* ctx, bool ok,
                const std::string& text) {
  JSCValue* obj = jsc_value_new_object(ctx, nullptr, nullptr);
  JSCValue* okv = jsc_value_new_boolean(ctx, ok);
  JSCValue* textv = jsc_value_new_string(ctx, text.c_str());
  JSCValue* empty = jsc_value_new_string(ctx, "");
  jsc_value_object_set_property(obj, "ok", okv);
  // Both names are always set, the unused one to an empty string: a refusal with "forbidden" gives
  // ok false, error "forbidden" and value "".
  jsc_value_object_set_property(obj, ok ? "value" : "error", textv);
  jsc_value_object_set_property(obj, ok ? "error" : "value", empty);
  webkit_script_message_reply_return_value(reply, obj);
  g_object_unref(empty);
  g_object_unref(textv);
  g_object_unref(okv);
  g_object_unref(obj);
}

// Reads the text as bytes with a length, so one with a NUL inside is not cut short there. A
// property that is missing or is no string gives an empty string, which the callers treat as not
// given.
std::string string_prop(JSCValue* obj, const char* name) {
  JSCValue* v = jsc_value_object_get_property(obj, name);
  std::string out;
  if (v && jsc_value_is_string(v)) {
    GBytes* b = jsc_value_to_string_as_bytes(v);
    gsize n = 0;
    // The data pointer may be null when there are no bytes, and a string must not be assigned from
    // null.
    const char* p = static_cast<const char*>(g_bytes_get_data(b, &n));
    out.assign(p ? p : "", n);
    g_bytes_unref(b);
  }
  if (v) g_object_unref(v);
  return out;
}

// The string members of a JSON object's text, by name; none for any other text.
Headers string_pairs(const std::string& text) {
  Headers out;
  // The last argument turns exceptions off: text that does not parse gives a discarded value,
  // which is no object either, so the next test covers both cases. Of {"a": "1", "b": 2} only a is
  // kept.
  const auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return out;
  for (const auto& [name, value] : j.items()) {
    if (value.is_string()) out.emplace_back(name, value.get<std::string>());
  }
  return out;
}

// Takes a real boolean only; there is no JavaScript truthiness here, so 1 or "true" counts as
// false.
bool bool_prop(JSCValue* obj, const char* name) {
  JSCValue* v = jsc_value_object_get_property(obj, name);
  bool out = v && jsc_value_is_boolean(v) && jsc_value_to_boolean(v);
  if (v) g_object_unref(v);
  return out;
}

// Keeps the engine's reply object until the answer is sent. The last holder may be a worker
// thread, so the references are dropped on the UI thread.
struct PendingReply {
  // Takes references of its own, since dispatch has usually returned by the time the answer comes.
  PendingReply(EventLoop& l, WebKitScriptMessageReply* r, JSCContext* c)
      : loop(l), reply(webkit_script_message_reply_ref(r)), ctx(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    // The pointers are copied into the task because this object is gone when it runs.
    loop.post([r = reply, c = ctx] {
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    });
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  EventLoop& loop;
  WebKitScriptMessageReply* reply;
  JSCContext* ctx;
};

}  // namespace

// The sandbox check sits in the initializer list because setup reads its result for both contexts.
// The cookie file is set before the context can have a view, so its cookies are stored there from
// the first load on. No scheme or certificate is known yet; those arrive later through contexts().
WebContext::WebContext(EventLoop& loop, const std::string& data_dir, const std::string& cache_dir)
    : loop_(loop), sandbox_(check_web_sandbox()), cookie_rules_dir_(cache_dir + "/cookie-rules") {
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  persistent_ = GObjectRef<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(manager));
  WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(manager);
  std::string cookie_file = data_dir + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(cookies, cookie_file.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  // The context holds its own reference to the manager, and `cookies` belongs to the manager, so
  // this is the only one to drop.
  g_object_unref(manager);
  ephemeral_ = GObjectRef<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
  setup(persistent_.get());
  setup(ephemeral_.get());
}

// The timer's callback uses `this`, so it must be cancelled before the members go.
WebContext::~WebContext() {
  if (spare_timer_) loop_.cancel_timer(*spare_timer_);
  cancel_all_fetches();
}

// Everything a context needs before its first view; a private session's context gets it at
// birth, so its views reach the app scheme and trust what the others trust.
void WebContext::setup(WebKitWebContext* ctx) {
  // Every context may show outside pages, so none runs them unconfined.
  if (sandbox_.on) webkit_web_context_set_sandbox_enabled(ctx, TRUE);
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_WEB_BROWSER);
  g_signal_connect(ctx, "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d, gpointer) {
                     WebView::adopt_download(d);
                   }),
                   nullptr);
  // Schemes registered before this context was made; the allowed certificates are replayed the
  // same way at the end. Without the two loops a new private session would lack both.
  for (auto& [scheme, entry] : schemes_) register_scheme_on(ctx, scheme, *entry);
  // The bridge's raw bodies; pages of every origin call it, as they post to the bridge.
  webkit_web_context_register_uri_scheme(
      ctx, kCallScheme,
      +[](WebKitURISchemeRequest* request, gpointer self) {
        static_cast<WebContext*>(self)->serve_call(request);
      },
      this, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
  // Secure, so that an https page's call is not blocked as mixed content; open to CORS, so that
  // pages of other origins can make it at all.
  webkit_security_manager_register_uri_scheme_as_secure(sec, kCallScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, kCallScheme);
  for (const auto& a : allowed_)
    webkit_web_context_allow_tls_certificate_for_host(ctx, a.cert.get(), a.host.c_str());
}

WebKitWebContext* WebContext::context(DataStore store) const {
  return store == DataStore::ephemeral ? ephemeral_.get() : persistent_.get();
}

// The pointers are borrowed: a session's is good only until its last view is released.
std::vector<WebKitWebContext*> WebContext::contexts() const {
  std::vector<WebKitWebContext*> out{persistent_.get(), ephemeral_.get()};
  for (const auto& [name, session] : sessions_) out.push_back(session.context.get());
  return out;
}

// A session name wins over `store`, and looking it up creates the entry, with no context and a
// count of 0. Each call then counts one view: after two acquires the count is 2, the first release
// makes it 1 and the second ends the session.
WebKitWebContext* WebContext::acquire(const std::string& session, DataStore store) {
  if (session.empty()) return context(store);
  Session& s = sessions_[session];
  if (!s.context) {
    s.context = GObjectRef<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
    setup(s.context.get());
  }
  ++s.views;
  return s.context.get();
}

void WebContext::release(const std::string& session) {
  auto it = sessions_.find(session);
  // The order of the two tests matters: the count is lowered only when the name was found. An
  // empty name, which acquire does not enter, ends here as well.
  if (it == sessions_.end() || --it->second.views > 0) return;
  // The engine frees the context, and the session's data with it, once its views are gone.
  sessions_.erase(it);
}

std::vector<std::string> WebContext::private_sessions() const {
  std::vector<std::string> out;
  for (const auto& [name, session] : sessions_) out.push_back(name);
  return out;
}

// Takes the first process with room, in the order they were started. With a limit of 2, view A
// starts a process and gets null, B is answered with A, C finds that process full and starts
// another, and D is answered with C. A group without a limit, or with 0, keeps all its views in
// one process.
WebView* WebContext::join_process_group(WebKitWebContext* ctx, const std::string& group,
                                        WebView& view) {
  const auto bound = group_sizes_.find(group);
  const std::size_t size = bound == group_sizes_.end() ? 0 : bound->second;
  // The context is part of the key, so the same group name in two contexts makes two separate
  // groups.
  std::vector<std::vector<WebView*>>& shared = process_groups_[{ctx, group}];
  for (std::vector<WebView*>& process : shared) {
    if (size > 0 && process.size() >= size) continue;
    process.push_back(&view);
    // The lists kept here are not empty, so the front is a view that joined earlier, not the one
    // just added.
    return process.front();
  }
  shared.push_back({&view});
  return nullptr;
}

// Looks through every group, since the view does not say which one it joined. Emptied lists are
// removed and then emptied groups; join_process_group relies on that when it answers with the
// front of a list.
void WebContext::leave_process_group(WebView& view) {
  for (auto it = process_groups_.begin(); it != process_groups_.end();) {
    for (std::vector<WebView*>& process : it->second) std::erase(process, &view);
    std::erase_if(it->second, [](const std::vector<WebView*>& process) { return process.empty(); });
    it = it->second.empty() ? process_groups_.erase(it) : std::next(it);
  }
}

void WebContext::process_group_ended(WebView& view) {
  for (auto& [key, shared] : process_groups_) {
    auto process = std::find_if(shared.begin(), shared.end(), [&](const auto& views) {
      return std::find(views.begin(), views.end(), &view) != views.end();
    });
    // A view alone in its list has nobody to be parted from. This also makes a second report
    // harmless: once a list is split, the other views that shared the process are found alone.
    if (process == shared.end() || process->size() == 1) continue;
    // The engine starts a new process for each page it loads again; the group's books follow.
    std::vector<WebView*> views = std::move(*process);
    // The views were moved out first because erasing makes `process` invalid. A list of A and B
    // becomes two lists, one each, at the end of the group. The return matters too, as nothing
    // found before the change may be used after it.
    shared.erase(process);
    for (WebView* v : views) shared.push_back({v});
    return;
  }
}

void WebContext::add_spare_user(WebKitWebContext* ctx) {
  if (ctx != persistent_.get()) return;
  // Only the step from 0 to 1 starts the timer; further users share the same spare.
  if (spare_users_++ == 0) schedule_spare();
}

void WebContext::remove_spare_user(WebKitWebContext* ctx) {
  // The test for zero keeps an unmatched call from wrapping the unsigned count around.
  if (ctx != persistent_.get() || spare_users_ == 0) return;
  // Its process would outlive every page that could use it.
  if (--spare_users_ == 0) drop_spare();
}

GObjectRef<WebKitWebView> WebContext::take_spare(WebKitWebContext* ctx) {
  if (ctx != persistent_.get() || !spare_) return {};
  // Must come before schedule_spare, which does nothing while a spare is held.
  GObjectRef<WebKitWebView> taken = std::move(spare_);
  schedule_spare();
  return taken;
}

// At most one timer or one spare exists at a time, so this may be called freely.
void WebContext::schedule_spare() {
  if (spare_timer_ || spare_) return;
  spare_timer_ = loop_.add_timer(spare_delay_ms_, false, [this] {
    // The timer has fired and its id is spent: left set, it would make schedule_spare refuse from
    // now on and drop_spare cancel a timer that is gone.
    spare_timer_.reset();
    start_spare();
  });
}

void WebContext::start_spare() {
  // Asked again when the timer fires, since schedule_spare does not look at the number of users.
  if (spare_users_ == 0 || spare_) return;
  // No window holds it: it draws nothing, and a blank page is all its process needs to start.
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  GtkWidget* w = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", persistent_.get(),
                                         "user-content-manager", ucm, nullptr));
  g_object_unref(ucm);
  // A new widget comes with a floating reference; sinking it makes spare_ its owner, as no
  // container will.
  spare_ = GObjectRef<WebKitWebView>::sink(WEBKIT_WEB_VIEW(w));
  // A spare whose process ended would start one only when taken: another is made instead.
  auto* ended = +[](WebKitWebView* view, WebKitWebProcessTerminationReason, WebContext* self) {
    // Posted, so that the view is not destroyed in the middle of its own signal.
    self->loop_.post([self, view] {
      // By now the spare may have been taken or replaced. The handler also stays connected to a
      // view that was taken, and this test is what makes it do nothing there. The pointer is only
      // compared, not followed.
      if (self->spare_.get() != view) return;
      self->drop_spare();
      self->schedule_spare();
    });
  };
  g_signal_connect(w, "web-process-terminated", G_CALLBACK(ended), this);
  webkit_web_view_load_uri(spare_.get(), "about:blank");
}

// Cancels a spare still to come as well as ending one that is there. The widget is destroyed while
// spare_ still holds it, and the reference goes last.
void WebContext::drop_spare() {
  if (spare_timer_) loop_.cancel_timer(*spare_timer_);
  spare_timer_.reset();
  if (spare_) gtk_widget_destroy(GTK_WIDGET(spare_.get()));
  spare_.reset();
}

void WebContext::register_scheme_on(WebKitWebContext* ctx, const std::string& scheme,
                                    Scheme& entry) {
  webkit_web_context_register_uri_scheme(ctx, scheme.c_str(), serve, &entry, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
  if (entry.flags.secure)
    webkit_security_manager_register_uri_scheme_as_secure(sec, scheme.c_str());
  if (entry.flags.cors_enabled)
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, scheme.c_str());
}

bool WebContext::register_scheme(const std::string& scheme, SchemeHandler handler,
                                 SchemeFlags flags) {
  // A refused call changes nothing. The call scheme is refused because setup has already given it
  // to serve_call on every context.
  if (!valid_scheme(scheme) || schemes_.count(scheme) || scheme == kCallScheme) return false;
  auto entry = std::make_unique<Scheme>(Scheme{this, std::move(handler), flags});
  for (WebKitWebContext* ctx : contexts()) register_scheme_on(ctx, scheme, *entry);
  // Moving the unique_ptr leaves the Scheme itself in place, so the address the engine was given
  // in the loop above stays right.
  schemes_[scheme] = std::move(entry);
  return true;
}

void WebContext::allow_certificate_for_host(GTlsCertificate* cert, const std::string& host) {
  // Kept for two later uses: setup puts it on contexts made from now on, and accept_certificate
  // looks here when a load fails.
  allowed_.push_back({GObjectRef<GTlsCertificate>::share(cert), host});
  for (WebKitWebContext* ctx : contexts())
    webkit_web_context_allow_tls_certificate_for_host(ctx, cert, host.c_str());
}

namespace {

// One clearing: fetch what the store holds, then remove all of it but the kept hosts' records.
struct ClearJob {
  // A reference of its own, since a private session's context may be released while the clearing
  // is under way.
  GObjectRef<WebKitWebsiteDataManager> manager;
  std::vector<std::string> keep_hosts;
  std::function<void(bool)> done;
};

// The last step. It takes back the job that clear_fetched released to the engine, so the job is
// freed on return, whether the removal worked or not.
void clear_removed(GObject* manager, GAsyncResult* res, gpointer data) {
  auto job = take_user_data<ClearJob>(data);
  GError* err = nullptr;
  const bool ok = webkit_website_data_manager_remove_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager),
                                                            res, &err) != FALSE;
  if (err) g_error_free(err);
  if (job->done) job->done(ok);
}

// The middle step: sorts the fetched records into kept and doomed. Each way out either calls
// `done` or passes the job on to clear_removed, so the caller hears once.
void clear_fetched(GObject* manager, GAsyncResult* res, gpointer data) {
  auto job = take_user_data<ClearJob>(data);
  GError* err = nullptr;
  GList* records =
      webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), res, &err);
  if (err) {
    g_error_free(err);
    if (job->done) job->done(false);
    return;
  }
  GList* doomed = nullptr;
  for (GList* l = records; l; l = l->next) {
    auto* record = static_cast<WebKitWebsiteData*>(l->data);
    const char* name = webkit_website_data_get_name(record);
    const std::string host = name ? name : "";
    const bool kept = std::any_of(job->keep_hosts.begin(), job->keep_hosts.end(),
                                  [&](const std::string& h) { return h == host; });
    if (!kept) doomed = g_list_prepend(doomed, record);
  }
  // Nothing to remove counts as success; clear_removed will not run, so `done` is called here.
  if (!doomed) {
    g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
    if (job->done) job->done(true);
    return;
  }
  // Read out beforehand because job.release() empties `job`, and the arguments of a call are
  // evaluated in no fixed order.
  WebKitWebsiteDataManager* m = job->manager.get();
  webkit_website_data_manager_remove(m, WEBKIT_WEBSITE_DATA_ALL, doomed, nullptr, clear_removed,
                                     job.release());
  // `doomed` only borrows its records, so just its cells are freed; the records are released once,
  // through the full list.
  g_list_free(doomed);
  g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
}

}  // namespace

// The first step: picks the store, notes the hosts to keep and starts the fetch that ends in
// clear_fetched. An empty session name means the persistent context; the shared ephemeral one is
// not reached from here.
void WebContext::clear_website_data(const std::string& private_session,
                                    const std::vector<std::string>& keep_origins,
                                    std::function<void(bool)> done) {
  WebKitWebContext* ctx = persistent_.get();
  if (!private_session.empty()) {
    auto it = sessions_.find(private_session);
    ctx = it == sessions_.end() ? nullptr : it->second.context.get();
  }
  if (!ctx) {
    // A session that is not alive has no data left, which counts as success. The answer is posted
    // so that `done` does not run before this call has returned, just as on the asynchronous path.
    loop_.post([done = std::move(done)] {
      if (done) done(true);
    });
    return;
  }
  auto job = std::make_unique<ClearJob>();
  job->manager =
      GObjectRef<WebKitWebsiteDataManager>::share(webkit_web_context_get_website_data_manager(ctx));
  for (const std::string& origin : keep_origins) {
    // Only the host of an origin is used, without its scheme and port. An origin that does not
    // parse is skipped and so keeps nothing.
    GUri* uri = g_uri_parse(origin.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) continue;
    if (const char* host = g_uri_get_host(uri)) job->keep_hosts.emplace_back(host);
    g_uri_unref(uri);
  }
  job->done = std::move(done);
  WebKitWebsiteDataManager* m = job->manager.get();
  webkit_website_data_manager_fetch(m, WEBKIT_WEBSITE_DATA_ALL, nullptr, clear_fetched,
                                    job.release());
}

void WebContext::set_command_handler(CommandHandler handler) {
  handler_ = std::move(handler);
}

bool WebContext::trust_authority(const std::string& ca_pem_file) {
  GTlsCertificate* ca = g_tls_certificate_new_from_file(ca_pem_file.c_str(), nullptr);
  // An authority loaded earlier stays in force when this file cannot be read.
  if (!ca) return false;
  authority_ = GObjectRef<GTlsCertificate>::adopt(ca);
  return true;
}

bool WebContext::accept_certificate(WebKitWebContext* ctx, const std::string& url,
                                    GTlsCertificate* cert) {
  if (!cert) return false;
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  // Copied, because the text belongs to the GUri that is released below.
  std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  int port = g_uri_get_port(uri);
  bool https = g_strcmp0(g_uri_get_scheme(uri), "https") == 0;
  g_uri_unref(uri);
  if (!https || host.empty()) return false;
  // The engine forgets what was allowed when it restarts its network process.
  for (const auto& a : allowed_) {
    // Only the very same certificate passes here. Another one for a listed host goes on to the
    // authority check, and is refused if no authority was set.
    if (a.host == host && g_tls_certificate_is_same(a.cert.get(), cert)) {
      webkit_web_context_allow_tls_certificate_for_host(ctx, cert, host.c_str());
      return true;
    }
  }
  if (!authority_) return false;
  // The port is -1 when the URL names none, and 443 is used then.
  GSocketConnectable* identity =
      g_network_address_new(host.c_str(), static_cast<guint16>(port > 0 ? port : 443));
  // The chain must lead to our authority and name this host; nothing else is waived.
  GTlsCertificateFlags flags = g_tls_certificate_verify(cert, identity, authority_.get());
  g_object_unref(identity);
  if (flags != 0) return false;
  webkit_web_context_allow_tls_certificate_for_host(ctx, cert, host.c_str());
  return true;
}

// Turns a bridge message into a command. The checks run in order (an object, the committed page's
// origin, a body within its limit, a handler to call), and each refusal is sent before returning,
// so the page is not left waiting. The label and URL come from the view, not from the message.
void WebContext::dispatch(WebView& view, JSCValue* message, WebKitScriptMessageReply* reply) {
  JSCContext* ctx = jsc_value_get_context(message);
  // Borrows `reply` and `ctx`, so it is good only until dispatch returns; later answers go through
  // PendingReply.
  auto answer_now = [&](bool ok, const std::string& text) { send_reply(reply, ctx, ok, text); };
  if (!jsc_value_is_object(message)) return answer_now(false, "invalid call");

  PageCall call;
  call.web_view_label = view.label();
  call.window_label = view.window_label();
  call.page_url = view.url();  // committed URI, never what the page says
  call.command = string_prop(message, "cmd");
  // The bridge runs in the top document; its origin must be the committed page's.
  if (!same_origin(string_prop(message, "origin"), call.page_url))
    return answer_now(false, "forbidden");
  if (bool_prop(message, "raw")) {
    auto body = decode_byte_string(string_prop(message, "body"));
    if (!body) return answer_now(false, "invalid body");
    // The limit is on the decoded bytes, not on the text that carried them.
    if (body->size() > kMaxRawBody) return answer_now(false, "too large");
    call.raw = true;
    call.args_json.clear();
    call.body = std::move(*body);
  } else {
    call.args_json = string_prop(message, "args");
    // Missing arguments, or ones that are not a string, read as empty text; the command gets an
    // empty JSON object instead.
    if (call.args_json.empty()) call.args_json = "{}";
    if (call.args_json.size() > kMaxArgsText) return answer_now(false, "too large");
  }
  // A body sent as JSON carries its request headers as a raw one does.
  for (auto& [name, value] : string_pairs(string_prop(message, "headers"))) {
    // Names are lowered so that a command can look them up in one spelling: "Content-Type" arrives
    // as "content-type".
    call.headers.emplace_back(util::ascii_lower(name), std::move(value));
  }
  if (!handler_) return answer_now(false, "unknown command");

  // The answer may come from any thread and later: hop to the UI thread, then reply.
  auto pending = std::make_shared<PendingReply>(loop_, reply, ctx);
  // The posted task holds `pending` too, so the engine's reply object lasts until it has been
  // sent, even if the command drops its answer right after calling it.
  Reply answer([this, pending](bool ok, std::string text) {
    loop_.post([pending, ok, text = std::move(text)] {
      send_reply(pending->reply, pending->ctx, ok, text);
    });
  });
  // A body the page asks to be fetched, rather than one it sends.
  if (const std::string url = string_prop(message, "fetch"); !url.empty()) {
    // The page's URL is again the committed one. Where no valid fetch can be made of the message,
    // the page gets a refusal and the command is not called.
    auto fetch =
        page_fetch_of(call.page_url, url, string_pairs(string_prop(message, "request")),
                      string_pairs(string_prop(message, "take")), string_prop(message, "method"));
    if (!fetch) return answer.reject("invalid body");
    call.raw = true;
    // Emptied as for a raw body, since the command's input is now what the fetch brings. The
    // answer moves along with the call, so from here fetch_for has charge of both.
    call.args_json.clear();
    return fetch_for(view, std::move(call), std::move(*fetch), std::move(answer));
  }
  handler_(std::move(call), std::move(answer));
}

}  // namespace qm::platform::gtk
