#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "platform/fake/fake_web_context.h"
#include "platform/fake/fake_web_view.h"
#include "platform/window.h"
#include "platform/window_book.h"

namespace qm::platform::fake {

class WindowManager;

class Window final : public platform::Window {
 public:
  Window(WindowManager& manager, const WindowOptions& options);

  const std::string& label() const override { return label_; }
  std::string title() const override {
    on_ui("fake::Window::title");
    return title_;
  }
  void set_title(const std::string& title) override {
    on_ui("fake::Window::set_title");
    title_ = title;
  }
  void show() override {
    on_ui("fake::Window::show");
    visible_ = true;
  }
  void hide() override {
    on_ui("fake::Window::hide");
    visible_ = false;
  }
  void focus() override;
  void close() override;
  void destroy() override;
  void minimize() override;
  void unminimize() override;
  void maximize() override {
    on_ui("fake::Window::maximize");
    maximized_ = true;
  }
  void unmaximize() override {
    on_ui("fake::Window::unmaximize");
    maximized_ = false;
  }
  bool is_visible() const override {
    on_ui("fake::Window::is_visible");
    return visible_;
  }
  bool is_minimized() const override {
    on_ui("fake::Window::is_minimized");
    return minimized_;
  }
  bool is_maximized() const override {
    on_ui("fake::Window::is_maximized");
    return maximized_;
  }
  bool is_focused() const override {
    on_ui("fake::Window::is_focused");
    return focused_;
  }
  bool is_decorated() const override {
    on_ui("fake::Window::is_decorated");
    return decorated_;
  }
  bool is_fullscreen() const override {
    on_ui("fake::Window::is_fullscreen");
    return fullscreen_;
  }
  void set_fullscreen(bool on) override {
    on_ui("fake::Window::set_fullscreen");
    fullscreen_ = on;
  }
  bool begin_move_drag(const std::string& view_label) override;
  Size inner_size() const override {
    on_ui("fake::Window::inner_size");
    return size_;
  }
  void set_inner_size(const Size& size) override;
  std::optional<Size> content_size() const override;
  double scale_factor() const override {
    on_ui("fake::Window::scale_factor");
    return scale;
  }
  Point position() const override {
    on_ui("fake::Window::position");
    return position_;
  }
  void set_position(const Point& position) override;
  void set_min_size(const Size& size) override {
    on_ui("fake::Window::set_min_size");
    min_size = size;
  }
  void set_decorated(bool decorated) override {
    on_ui("fake::Window::set_decorated");
    decorated_ = decorated;
  }
  void set_always_on_top(bool on) override {
    on_ui("fake::Window::set_always_on_top");
    always_on_top = on;
  }
  bool set_icon(const WindowIcon& image) override;
  bool set_icon_overlay(const std::optional<WindowIcon>& image) override;
  platform::WebView* add_web_view(const WebViewOptions& options) override;
  platform::WebView* web_view(const std::string& label) override;
  std::vector<platform::WebView*> web_views() override;
  bool remove_web_view(const std::string& label) override;
  bool raise_web_view(const std::string& label) override;
  // Of its views, the one that took the focus last.
  platform::WebView* focused_web_view() override;
  void set_menu_bar(const Menu& menu) override;
  bool set_menu_item_text(const std::string& id, const std::string& text) override;
  bool set_menu_item_enabled(const std::string& id, bool enabled) override;
  bool set_menu_item_checked(const std::string& id, bool checked) override;
  bool set_submenu(const std::string& id, const Menu& entries) override;
  void popup_menu(const Menu& menu, std::optional<Point>) override {
    on_ui("fake::Window::popup_menu");
    popups.push_back(menu);
  }

  // --- test side ---
  fake::WebView* fake_view(const std::string& label);
  // Views from lowest to topmost.
  std::vector<std::string> stacking() const;
  const MenuItem* menu_item(const std::string& id) const;
  // The user picks a menu bar item (or an item of the last pop-up): runs the menu handler.
  bool click_menu_item(const std::string& id);
  // The user presses the close button: answers whether the window went away.
  bool user_close();
  // The toolkit lays the window out for the first time: content_size() answers from now on, and
  // a content_resized event tells of it.
  void lay_out();

  Menu menu_bar;
  std::vector<Menu> popups;
  std::optional<Size> min_size;
  bool always_on_top = false;
  bool resizable = true;
  WindowOptions::Kind kind = WindowOptions::Kind::normal;
  std::optional<ThemedColor> background;
  std::optional<WindowIcon> icon;
  std::optional<WindowIcon> icon_overlay;
  // The content area is the inner size less this while a menu bar is set.
  int menu_bar_height = 24;
  double scale = 1.0;
  // False: not laid out yet (content_size() answers nothing until lay_out()).
  bool laid_out = true;
  // Moves begun with the pointer, by the view whose press started them.
  std::vector<std::string> move_drags;

 private:
  friend class WindowManager;
  void on_ui(const char* what) const;
  // Sends content_resized when the content size differs from the one last told.
  void content_changed();
  std::optional<Size> last_content_;
  WindowManager& manager_;
  std::string label_;
  std::string title_;
  Size size_;
  Point position_;
  bool visible_;
  bool minimized_ = false;
  bool maximized_;
  bool focused_ = false;
  bool fullscreen_ = false;
  bool decorated_;
  std::vector<std::unique_ptr<fake::WebView>> views_;  // lowest first
};

class WindowManager final : public platform::WindowManager {
 public:
  // Window and view calls abort off the loop's UI thread, so a test catches a worker touching them.
  WindowManager(const platform::EventLoop& loop, WebContext& context)
      : loop_(loop), context_(context) {}

  platform::Window* create_window(const WindowOptions& options) override;
  platform::Window* window(const std::string& label) override {
    on_ui("fake::WindowManager::window");
    return fake_window(label);
  }
  platform::WebView* web_view(const std::string& label) override {
    on_ui("fake::WindowManager::web_view");
    return fake_view(label);
  }
  std::vector<WindowInfo> windows() const override;
  std::uint64_t add_event_handler(WindowEventHandler handler) override;
  void remove_event_handler(std::uint64_t id) override;
  void set_menu_handler(MenuHandler handler) override {
    on_ui("fake::WindowManager::set_menu_handler");
    book_.set_menu_handler(std::move(handler));
  }
  bool set_default_icon(const WindowIcon& image) override;

  // --- test side ---
  fake::Window* fake_window(const std::string& label);
  fake::WebView* fake_view(const std::string& label);
  // Sends an event as the window system would; answers it after the handlers ran.
  WindowEvent fire(const std::string& label, WindowEvent event);
  std::vector<std::string> created;  // every label ever created, in order
  std::optional<WindowIcon> default_icon;

 private:
  friend class Window;
  bool view_label_taken(const std::string& label);
  void remove(const std::string& label);
  void on_ui(const char* what) const;
  const platform::EventLoop& loop_;
  WebContext& context_;
  WindowBook<Window> book_;
};

}  // namespace qm::platform::fake
