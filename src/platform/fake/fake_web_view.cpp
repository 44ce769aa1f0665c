/*
 * Plays a web view in memory, with history as a list of URLs and an index, and fires the handlers
 * in the order an engine would. A main-frame navigation asks the policy, then the response
 * handler, and only then commits. Cookies live in the context's jar for the view's store, so the
 * context must outlive the view. Page calls take their origin from the committed URL and go
 * through the context's deliver, while page messages go straight to the receivers registered here.
 */
#include "platform/fake/fake_web_view.h"

#include <atomic>
#include <utility>

namespace qm::platform::fake {

WebView::WebView(const platform::EventLoop& loop, WebContext& context, std::string window_label,
                 const WebViewOptions& options)
    : loop_(loop),
      context_(context),
      label_(options.label),
      window_label_(std::move(window_label)),
      store_(WebContext::store_of(options)),
      visible_(options.visible),
      bounds_(options.bounds.value_or(Rect{})) {
  // Taken before the first navigation and given back in the destructor, so the store counts as
  // alive for the view's whole life.
  context_.acquire(store_);
  init_scripts = options.init_scripts;
  page_scripts = options.page_scripts;
  transparent = options.transparent;
  if (!options.user_agent.empty()) user_agent_ = options.user_agent;
  // Runs before the owner can install handlers, so the first URL commits without a policy being
  // asked and without load events.
  if (!options.url.empty()) navigate(options.url);
}

WebView::~WebView() {
  context_.release(store_);
}

void WebView::on_ui(const char* what) const {
  require_ui_thread(loop_, what);
}

std::string WebView::url() const {
  on_ui("fake::WebView::url");
  // The index means something only once a page has committed, hence the check for an empty
  // history.
  return history_.empty() ? "" : history_[index_];
}

void WebView::commit(const std::string& url) {
  // One counter serves every view, so a page load number is not repeated between views. Numbers
  // start at 1, which leaves 0 for a view with nothing committed.
  static std::atomic<std::uint64_t> page_loads{0};
  page_load_ = ++page_loads;
  // A new page drops the entries ahead of the current one: with a, b, c and the index at 0,
  // committing d leaves a, d and the index at 1.
  if (!history_.empty()) history_.resize(index_ + 1);
  history_.push_back(url);
  index_ = history_.size() - 1;
}

NavigationDecision WebView::simulate_navigation(const std::string& url,
                                                std::optional<bool> main_frame, bool user_gesture) {
  // An unknown frame (nullopt) reaches the policy as it is, but counts below as not the main
  // frame, so it commits nothing.
  NavigationRequest req{url, main_frame, user_gesture, false};
  NavigationDecision d =
      handlers_.navigation ? handlers_.navigation(req) : NavigationDecision::allow;
  // Frame navigations never move the top document; a top one may still be stopped at its response.
  if (d == NavigationDecision::allow && main_frame.value_or(false) && handlers_.main_frame_response)
    d = handlers_.main_frame_response(url);
  // Tested again because the response handler may have changed the decision. During load_started
  // the view is loading and url() still answers the old page; by load_finished it answers the new
  // one and loading is over.
  if (d == NavigationDecision::allow && main_frame.value_or(false)) {
    loading_ = true;
    if (handlers_.load_started) handlers_.load_started(url);
    commit(url);
    loading_ = false;
    if (handlers_.load_finished) handlers_.load_finished(url);
  }
  return d;
}

void WebView::navigate(const std::string& url) {
  on_ui("fake::WebView::navigate");
  // Takes the same path as a page's own navigation, so the policy can refuse it; the decision is
  // not passed back.
  simulate_navigation(url, true, false);
}

void WebView::focus() {
  on_ui("fake::WebView::focus");
  ++focus_count;
  // One order across every view, so that a window can tell which of its views took it last.
  static std::atomic<std::uint64_t> focus_order{0};
  focused_at = ++focus_order;
}

void WebView::reload() {
  on_ui("fake::WebView::reload");
  ++reloads;
}

void WebView::back() {
  on_ui("fake::WebView::back");
  // Moves the index alone: no policy is asked, no load event fires and the page load number stays.
  // At the first entry it does nothing.
  if (can_go_back()) --index_;
}

void WebView::forward() {
  on_ui("fake::WebView::forward");
  if (can_go_forward()) ++index_;
}

void WebView::eval(const std::string& source,
                   std::function<void(std::optional<std::string>)> done) {
  on_ui("fake::WebView::eval");
  // Recorded even when nobody waits for the result. Answers are looked up by the exact source
  // text, and a stored nullopt is passed on as it is.
  evals.push_back(source);
  if (!done) return;
  auto it = eval_results.find(source);
  done(it == eval_results.end() ? std::optional<std::string>("null") : it->second);
}

void WebView::set_cookie(const Cookie& cookie, std::function<void(bool)> done) {
  on_ui("fake::WebView::set_cookie");
  std::vector<Cookie>& jar = cookie_jar();
  // Name, domain and path together identify a cookie, so setting it again replaces the old one.
  // Domains are compared as written: ".example.com" and "example.com" are two cookies.
  std::erase_if(jar, [&](const Cookie& c) {
    return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
  });
  jar.push_back(cookie);
  if (done) done(true);
}

void WebView::cookies(const std::string& url, std::function<void(std::vector<Cookie>)> done) {
  on_ui("fake::WebView::cookies");
  std::vector<Cookie> out;
  auto origin = url_origin(url).value_or("");
  auto host = origin.substr(origin.find("://") == std::string::npos ? 0 : origin.find("://") + 3);
  host = host.substr(0, host.find(':'));
  for (const auto& c : cookie_jar()) {
    std::string d = c.domain.starts_with(".") ? c.domain.substr(1) : c.domain;
    // The host must equal the domain or end with a dot and the domain, so "a.example.com" gets the
    // cookies of "example.com" and "myexample.com" does not. Secure cookies also need an https
    // URL.
    bool match = host == d || (host.size() > d.size() && host.ends_with("." + d));
    if (match && (!c.secure || url.starts_with("https:"))) out.push_back(c);
  }
  done(std::move(out));
}

void WebView::print_to_pdf(const std::string& path,
                           std::function<void(bool, const std::string&)> done) {
  on_ui("fake::WebView::print_to_pdf");
  pdf_paths.push_back(path);
  if (done) done(true, "");
}

std::optional<NewWindowTarget> WebView::simulate_new_window(const std::string& url,
                                                            bool user_gesture) {
  if (!handlers_.new_window) return std::nullopt;
  return handlers_.new_window(NewWindowRequest{url, user_gesture});
}

std::optional<std::string> WebView::simulate_download(std::uint64_t id, const std::string& url,
                                                      const std::string& name, bool succeed,
                                                      bool user_gesture) {
  std::optional<std::string> path;
  if (handlers_.download_started)
    path = handlers_.download_started({id, url, name, user_gesture, page_load_});
  // No path means the download was cancelled or nobody handles downloads, and neither progress nor
  // done is reported. Otherwise one halfway report comes before done, both under the same id.
  if (!path) return std::nullopt;
  if (handlers_.download_progress) handlers_.download_progress({id, 50, 100});
  if (handlers_.download_done) handlers_.download_done({id, url, *path, succeed});
  return path;
}

PermissionAnswer WebView::simulate_permission(PermissionKind kind) {
  // Without a handler the answer is ask. The handler is told the committed page's URL.
  return handlers_.permission ? handlers_.permission(kind, url()) : PermissionAnswer::ask;
}

void WebView::simulate_redirect(const std::string& url) {
  if (handlers_.load_redirected) handlers_.load_redirected(url);
}

void WebView::simulate_failed_load(const std::string& url) {
  loading_ = true;
  if (handlers_.load_started) handlers_.load_started(url);
  if (handlers_.load_failed) handlers_.load_failed(url);
  loading_ = false;
  // The member url() is meant here, not the parameter: the first finish names the page that was
  // committed before the failure.
  if (handlers_.load_finished) handlers_.load_finished(this->url());
  loading_ = true;
  if (handlers_.load_started) handlers_.load_started(url);
  // The error page takes a history entry and a page load number of its own, and the policy is not
  // asked for it.
  commit(url);
  loading_ = false;
  if (handlers_.load_finished) handlers_.load_finished(url);
}

void WebView::simulate_title(const std::string& title) {
  title_ = title;
  if (handlers_.title_changed) handlers_.title_changed(title);
}

std::shared_ptr<CallResult> WebView::invoke(const std::string& command,
                                            const std::string& args_json,
                                            std::optional<std::string> origin) {
  PageCall call;
  call.command = command;
  call.args_json = args_json;
  // url() is evaluated even when an origin is given, so this must run on the UI thread. A page
  // with no origin reports an empty string.
  return context_.deliver(*this, origin.value_or(url_origin(url()).value_or("")), std::move(call));
}

std::shared_ptr<CallResult> WebView::invoke_raw(const std::string& command, std::string body,
                                                Headers headers) {
  PageCall call;
  call.command = command;
  call.raw = true;
  call.args_json.clear();
  // The whole body travels inside the call; invoke_streamed puts it in body_stream instead.
  call.body = std::move(body);
  call.headers = std::move(headers);
  return context_.deliver(*this, url_origin(url()).value_or(""), std::move(call));
}

std::shared_ptr<CallResult> WebView::invoke_streamed(const std::string& command, std::string body,
                                                     Headers headers) {
  // A body of exactly the limit still passes. A longer one is answered here, before the context is
  // involved, so the command handler never hears of it.
  if (body.size() > kMaxRawBody) {
    auto refused = std::make_shared<CallResult>();
    refused->answered = true;
    refused->ok = false;
    refused->text = "too large";
    return refused;
  }
  PageCall call;
  call.command = command;
  call.raw = true;
  call.args_json.clear();
  call.body_stream = memory_body_stream(std::move(body));
  call.headers = std::move(headers);
  return context_.deliver(*this, url_origin(url()).value_or(""), std::move(call));
}

bool WebView::set_page_message_receiver(const std::string& name, PageMessageReceiver receiver) {
  on_ui("fake::WebView::set_page_message_receiver");
  if (name.empty()) return false;
  // An empty receiver unregisters the name, and doing so for a name that was not registered still
  // answers true.
  if (receiver)
    page_receivers_[name] = std::move(receiver);
  else
    page_receivers_.erase(name);
  return true;
}

bool WebView::post_page_message(const std::string& name, const std::string& text) {
  auto it = page_receivers_.find(name);
  // The limit counts bytes, not characters, and a text of exactly that length is delivered.
  if (it == page_receivers_.end() || text.size() > kMaxPageMessage) return false;
  PageMessageReceiver receiver = it->second;  // it may replace itself
  receiver(text);
  return true;
}

std::vector<std::string> WebView::page_message_handlers() const {
  std::vector<std::string> out;
  for (const auto& [name, receiver] : page_receivers_) out.push_back(name);
  return out;
}

}  // namespace qm::platform::fake
