#pragma once

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/gtk/gobject_ref.h"
#include "platform/gtk/web/navigation_gestures.h"
#include "platform/restart_budget.h"
#include "platform/web_view.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitDownload WebKitDownload;
typedef struct _WebKitPrintOperation WebKitPrintOperation;
typedef struct _WebKitUserScript WebKitUserScript;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _GtkWidget GtkWidget;

namespace qm::platform::gtk {

class WebContext;
class Window;

class WebView final : public platform::WebView {
 public:
  // related: the view that asked for this one as a new window (shares its web process).
  WebView(WebContext& context, Window& owner, const WebViewOptions& options,
          WebKitWebView* related = nullptr);
  ~WebView() override;

  static WebView* from_widget(WebKitWebView* view);
  // Called for every download the engine starts; ties it to its view's handlers.
  static void adopt_download(WebKitDownload* download);

  const std::string& label() const override { return label_; }
  const std::string& window_label() const override;
  void navigate(const std::string& url) override;
  void reload() override;
  void stop() override;
  void back() override;
  void forward() override;
  bool can_go_back() const override;
  bool can_go_forward() const override;
  std::string url() const override;
  std::string title() const override;
  bool is_loading() const override;
  void download(const std::string& url) override;
  void add_init_script(const std::string& source) override;
  void set_page_scripts(const std::vector<PageScript>& scripts) override;
  void eval(const std::string& source,
            std::function<void(std::optional<std::string>)> done = {}) override;
  std::string user_agent() const override;
  void set_user_agent(const std::string& ua) override;
  void set_page_scripts_enabled(bool enabled) override;
  bool page_scripts_enabled() const override;
  void set_cookie(const Cookie& cookie, std::function<void(bool)> done = {}) override;
  void cookies(const std::string& url, std::function<void(std::vector<Cookie>)> done) override;
  double zoom() const override;
  void set_zoom(double level) override;
  void print_to_pdf(const std::string& path,
                    std::function<void(bool, const std::string&)> done) override;
  util::Status print_interactive() override;
  void find(const std::string& text, const FindOptions& options,
            std::function<void(std::size_t)> counted) override;
  void find_clear() override;
  void open_devtools() override;
  void run_editing_command(EditingCommand command) override;
  Rect bounds() const override {
    on_ui("gtk::WebView::bounds");
    return bounds_;
  }
  void set_bounds(const Rect& bounds) override;
  bool is_visible() const override;
  void set_visible(bool visible) override;
  void focus() override;
  std::uint64_t input_serial() const override {
    on_ui("gtk::WebView::input_serial");
    return input_serial_;
  }
  bool set_page_message_receiver(const std::string& name, PageMessageReceiver receiver) override;
  void set_content_filters(const std::vector<std::shared_ptr<ContentFilter>>& filters) override;
  std::vector<std::shared_ptr<ContentFilter>> current_content_filters() const override {
    return filters_;
  }
  void set_blocked_cookies(BlockedCookies which) override;
  WebViewHandlers& handlers() override {
    on_ui("gtk::WebView::handlers");
    return handlers_;
  }

  GtkWidget* widget() const;
  bool fills() const { return fill_; }
  // Paints the colour (0xRRGGBB) where nothing is drawn until the first page commits, then the
  // engine's own background again.
  void paint_until_first_page(std::uint32_t rgb);
  WebContext& context() { return context_; }
  // The last mouse button press in the view: where a window move started from it begins.
  struct ButtonPress {
    unsigned button = 0;
    int root_x = 0;
    int root_y = 0;
    std::uint32_t time = 0;
  };
  std::optional<ButtonPress> last_press() const { return last_press_; }

 private:
  struct Signals;
  void on_ui(const char* what) const;
  void report_drop();
  // Runs the print dialog for `op` to its end; one at a time.
  util::Status run_print_dialog(WebKitPrintOperation* op);
  // The web process ended (crashed, killed, out of memory): the page is loaded again, or an
  // error page is shown once the budget of restarts is spent.
  void web_process_ended();
  // The engine answered the view (a policy decision, a load event); true when a load held
  // meanwhile is started in place of the first.
  bool engine_answered();
  // The spare page has done its part once the view holds a page of its own.
  void let_spare_go();
  WebContext& context_;
  Window& owner_;
  std::string label_;
  GObjectRef<WebKitWebView> view_;
  Rect bounds_;
  bool fill_ = true;
  std::string expected_main_;  // a load started from code: known to be the top document
  std::string requested_;      // the last load started from code
  std::string committed_;      // the top document's last committed URL
  // Until the engine first answers, a second load would be lost while the first web process
  // starts: it is held and started once the answer has come.
  bool answered_ = false;
  bool awaiting_answer_ = false;
  std::optional<std::string> held_load_;
  RestartBudget restarts_;
  std::optional<std::array<double, 4>> background_before_;  // while paint_until_first_page holds
  // Files dragged over the view, reported to the window once they are dropped.
  void* drag_ = nullptr;  // the GdkDragContext they came with
  std::vector<std::string> drag_paths_;
  bool drop_pending_ = false;
  NavigationGestures gestures_;  // for the downloads that navigations turn into
  std::uint64_t page_load_ = 0;  // the committed top document's number, unique in the process
  std::vector<std::string> program_downloads_;  // download() asked for these, not yet started
  std::string clicked_link_;                    // the top document's last clicked link, and when
  std::int64_t clicked_at_us_ = 0;
  std::optional<ButtonPress> last_press_;
  // Where the pointer was when the view moved: the engine's tooltip is that of the view's old
  // place until the pointer leaves this spot.
  std::optional<Point> tooltip_stale_at_;
  std::uint64_t input_serial_ = 0;  // counts the person's button and key presses in the view
  std::int64_t last_input_us_ = 0;  // the person's last button or key press in the view
  bool gate_script_dialogs_ = false;
  bool print_dialog_open_ = false;
  // One per count asked of the engine, answered in order.
  std::deque<std::function<void(std::size_t)>> find_counts_;
  WebViewHandlers handlers_;
  // Lets async engine callbacks notice that the view went away.
  std::shared_ptr<WebView*> alive_;
  std::string session_;  // the private session whose context the view holds, if any
  // The spare page whose process the view started in, kept until the view's first commit.
  GObjectRef<WebKitWebView> spare_;
  WebKitWebContext* spare_context_ = nullptr;  // where it counts as a spare user, if anywhere
  struct PageReceiver {
    PageMessageReceiver receiver;
    unsigned long signal = 0;  // the message signal's handler id
  };
  std::map<std::string, std::unique_ptr<PageReceiver>> page_receivers_;
  std::vector<WebKitUserScript*> page_scripts_;  // owned references, removed on replacement
  void add_page_scripts(WebKitUserContentManager* ucm, const std::vector<PageScript>& scripts);
  void drop_page_receivers();
  std::vector<std::shared_ptr<ContentFilter>> filters_;  // kept while the view uses them
  // The user content manager's lists: filters_ and the cookie list.
  void apply_filters();
  BlockedCookies blocked_cookies_ = BlockedCookies::none;
  std::shared_ptr<ContentFilter> cookie_filter_;
};

}  // namespace qm::platform::gtk
