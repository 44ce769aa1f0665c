/*
 * Puts a GtkWindow and the web views inside it behind the platform's window interfaces. The
 * manager keeps windows in a book, looks them up by label, and is the way out for window events: a
 * window calls back into it with its own label and the event. A window owns its views and
 * remembers sizes, flags and icons between toolkit signals. The size of the content area is
 * recorded during allocation but told later from an idle callback, so the recorded size can run
 * ahead of the announced one.
 */
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/gtk/gobject_ref.h"
#include "platform/gtk/web/web_context.h"
#include "platform/gtk/web/web_view.h"
#include "platform/window.h"
#include "platform/window_book.h"

// Declared here so that including this header does not pull in the GTK headers. C++ accepts the
// repeated typedef when a source file includes those as well.
typedef struct _GtkWidget GtkWidget;
typedef struct _GdkPixbuf GdkPixbuf;

namespace qm::platform::gtk {

class WindowManager;

// A GtkWindow holding an optional menu bar above an overlay in which the web views sit.
class Window final : public platform::Window {
 public:
  Window(WindowManager& manager, const WindowOptions& options);
  ~Window() override;

  // The reference points into the window, so copy the string if it has to outlive a close or a
  // removal.
  const std::string& label() const override { return label_; }
  std::string title() const override;
  void set_title(const std::string& title) override;
  void show() override;
  void hide() override;
  void focus() override;
  void close() override;
  void destroy() override;
  void minimize() override;
  void unminimize() override;
  void maximize() override;
  void unmaximize() override;
  bool is_visible() const override;
  // Answered from a stored flag, not by asking the toolkit, so whatever changes the state has to
  // keep the flag in step. The same holds for is_fullscreen().
  bool is_minimized() const override {
    on_ui("gtk::Window::is_minimized");
    return minimized_;
  }
  bool is_maximized() const override;
  bool is_focused() const override;
  bool is_decorated() const override;
  bool is_fullscreen() const override {
    on_ui("gtk::Window::is_fullscreen");
    return fullscreen_;
  }
  void set_fullscreen(bool on) override;
  bool begin_move_drag(const std::string& view_label) override;
  Size inner_size() const override;
  void set_inner_size(const Size& size) override;
  std::optional<Size> content_size() const override;
  double scale_factor() const override;
  Point position() const override;
  void set_position(const Point& position) override;
  void set_min_size(const Size& size) override;
  void set_decorated(bool decorated) override;
  void set_always_on_top(bool on) override;
  bool set_icon(const WindowIcon& icon) override;
  bool set_icon_overlay(const std::optional<WindowIcon>& overlay) override;
  platform::WebView* add_web_view(const WebViewOptions& options) override;
  platform::WebView* web_view(const std::string& label) override;
  std::vector<platform::WebView*> web_views() override;
  bool remove_web_view(const std::string& label) override;
  bool raise_web_view(const std::string& label) override;
  platform::WebView* focused_web_view() override;
  void set_menu_bar(const Menu& menu) override;
  bool set_menu_item_text(const std::string& id, const std::string& text) override;
  bool set_menu_item_enabled(const std::string& id, bool enabled) override;
  bool set_menu_item_checked(const std::string& id, bool checked) override;
  bool set_submenu(const std::string& id, const Menu& entries) override;
  void popup_menu(const Menu& menu, std::optional<Point> at = std::nullopt) override;

  WebView* add_related_view(const WebViewOptions& options, WebKitWebView* related);
  // Like web_view(), but gives the GTK type, for callers that need more than the platform
  // interface.
  WebView* gtk_view(const std::string& label);
  WindowManager& manager() { return manager_; }
  void relayout();
  GtkWidget* widget() const { return window_; }
  // The program's default icon changed: a window without an icon of its own takes it up.
  void default_icon_changed();

 private:
  // Being nested, it can reach the window's private members, which free callback functions could
  // not.
  struct Signals;
  // `what` names the calling method. It is const so that the const getters can call it too.
  void on_ui(const char* what) const;
  GtkWidget* build_menu(const Menu& menu, bool bar, std::map<std::string, GtkWidget*>* items);
  void fill_menu(GtkWidget* shell, const Menu& menu, std::map<std::string, GtkWidget*>* items);
  void place(WebView& view);
  void apply_icon();

  // A plain reference: the manager has to outlive the window, which emits its events through it.
  WindowManager& manager_;
  std::string label_;
  GtkWidget* window_ = nullptr;
  GtkWidget* box_ = nullptr;
  GtkWidget* menubar_ = nullptr;
  GtkWidget* overlay_ = nullptr;
  GtkWidget* popup_ = nullptr;
  struct Shortcut {
    unsigned key;   // GDK key value, lower case
    unsigned mods;  // GDK modifier mask
    GtkWidget* item;
    bool once = false;  // the repeats of a held key do nothing
  };
  // Keys down in this window (hardware codes): a press of one of them is the key's repeat.
  std::set<unsigned> held_keys_;
  std::map<std::string, GtkWidget*> menu_items_;
  std::vector<Shortcut> shortcuts_;
  // Kept apart from the overlay. icon_with_overlay() draws on a copy, so the same base can be
  // combined again when the overlay changes.
  GObjectRef<GdkPixbuf> base_icon_;
  GObjectRef<GdkPixbuf> overlay_icon_;
  // Owns the views. The raw pointers handed out for them dangle once a view leaves this list.
  std::vector<std::unique_ptr<WebView>> views_;  // lowest first
  std::optional<std::uint32_t> background_;      // 0xRRGGBB, for the desktop's appearance
  Point last_position_{-100000, -100000};
  Size last_size_;
  bool minimized_ = false;
  bool fullscreen_ = false;
  bool dialog_ = false;  // never stays minimised or full screen
  bool setting_check_ = false;
  bool destroying_ = false;
  // The overlay's allocation, and the one last told in a content_resized event.
  void track_content();
  // Clears the idle id first, so that an allocation caused by a handler can queue the next call.
  // It also stores the told size before emitting. If the size went from 800x600 to 900x600 and
  // back before the idle ran, nothing is emitted.
  void tell_content();
  // Cancels the queued idle call, whose data is a raw pointer to this window and must not be used
  // after its destruction. The size-allocate handler stays connected, so a later allocation can
  // queue a new call.
  void stop_tracking_content();
  // Empty until the overlay gets its first allocation; content_size() passes that emptiness on to
  // its caller.
  std::optional<Size> content_;
  std::optional<Size> told_content_;
  // GLib source id of the queued tell_content() call, 0 when none is queued. While it is set,
  // further allocations just update content_: 800x600, 810x600 and 820x600 in a row give one
  // event, with 820x600.
  unsigned content_idle_ = 0;
};

class WindowManager final : public platform::WindowManager {
 public:
  // Keeps a reference to the context without owning it, so the context must outlive the manager.
  explicit WindowManager(WebContext& context) : context_(context) {}
  ~WindowManager() override;

  platform::Window* create_window(const WindowOptions& options) override;
  platform::Window* window(const std::string& label) override {
    on_ui("gtk::WindowManager::window");
    return gtk_window(label);
  }
  platform::WebView* web_view(const std::string& label) override;
  std::vector<WindowInfo> windows() const override;
  std::uint64_t add_event_handler(WindowEventHandler handler) override;
  void remove_event_handler(std::uint64_t id) override;
  void set_menu_handler(MenuHandler handler) override {
    on_ui("gtk::WindowManager::set_menu_handler");
    book_.set_menu_handler(std::move(handler));
  }
  bool set_default_icon(const WindowIcon& icon) override;

  Window* gtk_window(const std::string& label);
  WebContext& context() { return context_; }
  bool view_label_taken(const std::string& label);
  // The event is taken by non-const reference, so what is written into it on the way is visible to
  // the caller afterwards.
  void emit(const std::string& label, WindowEvent& event);
  void menu_activated(const std::string& window_label, const std::string& id);
  // Drops the window record (its destructor tears the GtkWindow down).
  void remove(const std::string& label);

 private:
  void on_ui(const char* what) const;
  WebContext& context_;
  // Holds the menu handler as well as the windows.
  WindowBook<Window> book_;
};

}  // namespace qm::platform::gtk
