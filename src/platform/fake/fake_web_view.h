#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "platform/fake/fake_web_context.h"
#include "platform/web_view.h"

namespace qm::platform::fake {

// Records what the core asks of a web view and lets a test play the page and the engine.
class WebView final : public platform::WebView {
 public:
  WebView(const platform::EventLoop& loop, WebContext& context, std::string window_label,
          const WebViewOptions& options);
  ~WebView() override;
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  const std::string& label() const override { return label_; }
  const std::string& window_label() const override { return window_label_; }
  void navigate(const std::string& url) override;
  void reload() override;
  void stop() override {
    on_ui("fake::WebView::stop");
    ++stops;
    loading_ = false;
  }
  void back() override;
  void forward() override;
  bool can_go_back() const override {
    on_ui("fake::WebView::can_go_back");
    return index_ > 0;
  }
  bool can_go_forward() const override {
    on_ui("fake::WebView::can_go_forward");
    return index_ + 1 < history_.size();
  }
  std::string url() const override;
  std::string title() const override {
    on_ui("fake::WebView::title");
    return title_;
  }
  bool is_loading() const override {
    on_ui("fake::WebView::is_loading");
    return loading_;
  }
  void download(const std::string& url) override {
    on_ui("fake::WebView::download");
    downloads.push_back(url);
  }
  void add_init_script(const std::string& source) override {
    on_ui("fake::WebView::add_init_script");
    init_scripts.push_back(source);
  }
  void set_page_scripts(const std::vector<PageScript>& scripts) override {
    on_ui("fake::WebView::set_page_scripts");
    page_scripts = scripts;
  }
  void eval(const std::string& source,
            std::function<void(std::optional<std::string>)> done = {}) override;
  std::string user_agent() const override {
    on_ui("fake::WebView::user_agent");
    return user_agent_;
  }
  void set_user_agent(const std::string& ua) override {
    on_ui("fake::WebView::set_user_agent");
    user_agent_ = ua;
  }
  void set_page_scripts_enabled(bool enabled) override {
    on_ui("fake::WebView::set_page_scripts_enabled");
    page_scripts_ = enabled;
  }
  bool page_scripts_enabled() const override { return page_scripts_; }
  void set_cookie(const Cookie& cookie, std::function<void(bool)> done = {}) override;
  void cookies(const std::string& url, std::function<void(std::vector<Cookie>)> done) override;
  double zoom() const override {
    on_ui("fake::WebView::zoom");
    return zoom_;
  }
  void set_zoom(double level) override {
    on_ui("fake::WebView::set_zoom");
    zoom_ = level;
  }
  void print_to_pdf(const std::string& path,
                    std::function<void(bool, const std::string&)> done) override;
  util::Status print_interactive() override {
    on_ui("fake::WebView::print_interactive");
    ++interactive_prints;
    return print_outcome;
  }
  void find(const std::string& text, const FindOptions& options,
            std::function<void(std::size_t)> counted) override {
    on_ui("fake::WebView::find");
    find_text = text;
    find_backwards = options.backwards;
    find_counted = std::move(counted);
  }
  void find_clear() override {
    on_ui("fake::WebView::find_clear");
    find_text.clear();
  }
  void open_devtools() override {
    on_ui("fake::WebView::open_devtools");
    devtools_open = true;
  }
  void run_editing_command(EditingCommand command) override {
    on_ui("fake::WebView::run_editing_command");
    editing_commands.push_back(command);
  }
  Rect bounds() const override {
    on_ui("fake::WebView::bounds");
    return bounds_;
  }
  void set_bounds(const Rect& bounds) override {
    on_ui("fake::WebView::set_bounds");
    bounds_ = bounds;
  }
  bool is_visible() const override {
    on_ui("fake::WebView::is_visible");
    return visible_;
  }
  void set_visible(bool visible) override {
    on_ui("fake::WebView::set_visible");
    visible_ = visible;
  }
  void focus() override;
  std::uint64_t input_serial() const override { return inputs; }
  bool set_page_message_receiver(const std::string& name, PageMessageReceiver receiver) override;
  void set_content_filters(const std::vector<std::shared_ptr<ContentFilter>>& filters) override {
    on_ui("fake::WebView::set_content_filters");
    content_filters.clear();
    for (const auto& f : filters) content_filters.push_back(f ? f->id() : std::string());
    filters_ = filters;
  }
  std::vector<std::shared_ptr<ContentFilter>> current_content_filters() const override {
    return filters_;
  }
  void set_blocked_cookies(BlockedCookies which) override {
    on_ui("fake::WebView::set_blocked_cookies");
    blocked_cookies = which;
  }
  WebViewHandlers& handlers() override {
    on_ui("fake::WebView::handlers");
    return handlers_;
  }

  // --- test side ---
  // A navigation the page or the user starts: asks the policy, and on allow commits it and fires
  // load started and finished. Answers the decision (allow when no policy is set).
  NavigationDecision simulate_navigation(const std::string& url,
                                         std::optional<bool> main_frame = true,
                                         bool user_gesture = false);
  std::optional<NewWindowTarget> simulate_new_window(const std::string& url,
                                                     bool user_gesture = true);
  // Runs a download through the handlers, under the committed page; answers the chosen path
  // (nullopt: cancelled).
  std::optional<std::string> simulate_download(std::uint64_t id, const std::string& url,
                                               const std::string& name, bool succeed,
                                               bool user_gesture = true);
  PermissionAnswer simulate_permission(PermissionKind kind);
  // The main resource of the load under way is redirected to `url`.
  void simulate_redirect(const std::string& url);
  // A top-level load of `url` that fails as the engine reports it: started, failed, finished at
  // the page that stays committed, then the error page's own load at `url`.
  void simulate_failed_load(const std::string& url);
  void simulate_title(const std::string& title);
  // The page calls window.__QM_INVOKE__; the bridge reports `origin` (defaults to the origin
  // of the committed URL).
  std::shared_ptr<CallResult> invoke(const std::string& command, const std::string& args_json,
                                     std::optional<std::string> origin = std::nullopt);
  std::shared_ptr<CallResult> invoke_raw(const std::string& command, std::string body,
                                         Headers headers);
  // A raw body sent as the real bridge sends it: beside the call, as a stream the command reads;
  // one declared longer than the largest raw body is refused with "too large".
  std::shared_ptr<CallResult> invoke_streamed(const std::string& command, std::string body,
                                              Headers headers);
  // The page posts `text` to the page-world handler `name`: answers whether a receiver got it
  // (none is registered, or the text is too long, and the page's post goes nowhere).
  bool post_page_message(const std::string& name, const std::string& text);
  // The page-world handlers a page of this view would find, by name.
  std::vector<std::string> page_message_handlers() const;
  // The data store the view uses (WebContext::store_of) and its cookies, shared with every view
  // of that store.
  const std::string& store() const { return store_; }
  std::vector<Cookie>& cookie_jar() { return context_.cookie_jar(store_); }
  // What eval answers for a given source (default: "null").
  std::map<std::string, std::optional<std::string>> eval_results;

  std::vector<std::string> evals;
  std::uint64_t inputs = 0;                  // the person's presses and keys, as a test makes them
  std::vector<std::string> content_filters;  // ids of the lists set on the view, in order
  BlockedCookies blocked_cookies = BlockedCookies::none;
  std::vector<std::string> init_scripts;
  std::vector<PageScript> page_scripts;
  bool transparent = false;
  std::vector<std::string> pdf_paths;
  std::vector<std::string> downloads;  // URLs asked for with download()
  std::string find_text;
  int stops = 0;
  bool find_backwards = false;
  std::function<void(std::size_t)> find_counted;  // the last find's; the test answers it
  bool devtools_open = false;
  int interactive_prints = 0;
  util::Status print_outcome;  // what print_interactive answers
  int focus_count = 0;
  // When the view last took the focus, in the order of every fake view's focus() (0: never).
  std::uint64_t focused_at = 0;
  std::vector<EditingCommand> editing_commands;
  // The user holds a mouse button down in the view (its number), or none.
  std::optional<int> held_button;
  int reloads = 0;

 private:
  void commit(const std::string& url);
  void on_ui(const char* what) const;
  const platform::EventLoop& loop_;
  WebContext& context_;
  std::string label_;
  std::string window_label_;
  std::string store_;
  std::map<std::string, PageMessageReceiver> page_receivers_;

  std::vector<std::string> history_;
  std::uint64_t page_load_ = 0;  // the committed document's number, as DownloadStart has it
  std::size_t index_ = 0;
  std::string title_;
  std::string user_agent_ = "Mozilla/5.0 (X11; Linux x86_64) Fake";
  double zoom_ = 1.0;
  bool loading_ = false;
  bool visible_ = true;
  Rect bounds_;
  WebViewHandlers handlers_;
  std::vector<std::shared_ptr<ContentFilter>> filters_;
  bool page_scripts_ = true;
};

}  // namespace qm::platform::fake
