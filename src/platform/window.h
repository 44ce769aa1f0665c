#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/menu.h"
#include "platform/web_view.h"

namespace qm::platform {

// An sRGB colour (0xRRGGBB) for each desktop appearance; the backend shows the one the desktop's
// theme asks for, as the pages' prefers-color-scheme does.
struct ThemedColor {
  std::uint32_t light = 0xFFFFFF;
  std::uint32_t dark = 0x000000;
};

struct WindowOptions {
  std::string label;
  std::string title;
  Size size{800, 600};  // inner size
  std::optional<Size> min_size;
  std::optional<Point> position;  // nullopt centres the window on the screen
  bool visible = true;
  bool always_on_top = false;
  bool maximized = false;
  bool decorated = true;
  bool resizable = true;
  // A dialog cannot be minimised, maximised or made full screen.
  enum class Kind { normal, dialog };
  Kind kind = Kind::normal;
  // What the window shows where nothing has drawn yet (before its web views first paint);
  // nullopt keeps the toolkit's.
  std::optional<ThemedColor> background;
};

// A window's icon: PNG file bytes, or `rgba` pixels (8 bits a channel, rows top to bottom,
// width * height * 4 bytes) when `png` is empty.
struct WindowIcon {
  std::vector<std::uint8_t> png;
  std::vector<std::uint8_t> rgba;
  int width = 0;
  int height = 0;
};

struct WindowEvent {
  enum class Kind {
    close_requested,
    focus_changed,
    moved,
    resized,
    minimized,
    restored,
    destroyed,
    files_dropped,
    content_resized
  };
  explicit WindowEvent(Kind k) : kind(k) {}
  Kind kind;
  bool focused = false;            // focus_changed
  Point position;                  // moved
  Size size;                       // resized (inner size), content_resized (content size)
  std::vector<std::string> paths;  // files_dropped
  // close_requested: set to keep the window open.
  bool prevent_close = false;
};

// Both called with the window's label, on the UI thread.
using WindowEventHandler = std::function<void(const std::string& label, WindowEvent& event)>;

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;
  virtual std::string title() const = 0;
  virtual void set_title(const std::string& title) = 0;

  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void focus() = 0;
  // Asks to close: the close_requested event may prevent it; otherwise the window is destroyed.
  virtual void close() = 0;
  // Destroys at once, without a close_requested event.
  virtual void destroy() = 0;
  virtual void minimize() = 0;
  virtual void unminimize() = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;

  virtual bool is_visible() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_fullscreen() const = 0;
  // Asks for full screen on or off; is_fullscreen follows once the window system has done it.
  virtual void set_fullscreen(bool on) = 0;
  // Moves the window with the pointer, starting from the last button press in its web view
  // `view_label`, while that button is still held (the window system ends the move on release).
  // False, and nothing moves, without such a press.
  virtual bool begin_move_drag(const std::string& view_label) = 0;

  virtual Size inner_size() const = 0;
  virtual void set_inner_size(const Size& size) = 0;
  // The area the web views are laid out in: the inner area below the menu bar. nullopt until the
  // toolkit has first laid the window out; each later change comes as a content_resized event.
  virtual std::optional<Size> content_size() const = 0;
  // Device pixels per logical pixel on the screen the window is on.
  virtual double scale_factor() const = 0;
  virtual Point position() const = 0;  // outer position on the screen
  virtual void set_position(const Point& position) = 0;
  virtual void set_min_size(const Size& size) = 0;
  virtual void set_decorated(bool decorated) = 0;
  virtual void set_always_on_top(bool on) = 0;
  // The icon the desktop shows for the window; false when the image cannot be read (the old
  // one stays).
  virtual bool set_icon(const WindowIcon& icon) = 0;
  // A small image drawn over the bottom right of the icon (an unread badge); nullopt removes it.
  // False when the image cannot be read.
  virtual bool set_icon_overlay(const std::optional<WindowIcon>& overlay) = 0;

  // Child web views, placed in the content area. The first created is drawn lowest; labels are
  // unique application-wide.
  virtual WebView* add_web_view(const WebViewOptions& options) = 0;
  virtual WebView* web_view(const std::string& label) = 0;
  virtual std::vector<WebView*> web_views() = 0;
  virtual bool remove_web_view(const std::string& label) = 0;
  // Draws the view above its siblings; the view stays attached (its page is not disturbed).
  virtual bool raise_web_view(const std::string& label) = 0;
  // The view holding the window's keyboard focus; nullptr when none of them does.
  virtual WebView* focused_web_view() = 0;

  // Replaces the menu bar; an empty menu removes it.
  virtual void set_menu_bar(const Menu& menu) = 0;
  // Change one item of the menu bar by id; false when the id is unknown.
  virtual bool set_menu_item_text(const std::string& id, const std::string& text) = 0;
  virtual bool set_menu_item_enabled(const std::string& id, bool enabled) = 0;
  virtual bool set_menu_item_checked(const std::string& id, bool checked) = 0;
  // Replaces the entries of the menu bar's submenu `id`; false when the id names no submenu. The
  // bar itself stays, so the window is neither laid out nor drawn again (a list that changes
  // often, such as the recent documents, costs nothing in windows that do not show it).
  virtual bool set_submenu(const std::string& id, const Menu& entries) = 0;
  // Shows a pop-up menu at the pointer (or at `at`, relative to the window's inner area).
  virtual void popup_menu(const Menu& menu, std::optional<Point> at = std::nullopt) = 0;
};

struct WindowInfo {
  std::string label;
  std::string title;
  bool visible = false;
  bool minimized = false;
  bool focused = false;
};

class WindowManager {
 public:
  virtual ~WindowManager() = default;

  // nullptr when the label is already taken or the window cannot be made. The window is owned
  // by the manager; the pointer stays valid until its destroyed event.
  virtual Window* create_window(const WindowOptions& options) = 0;
  virtual Window* window(const std::string& label) = 0;
  // Finds a web view by its own label, in any window.
  virtual WebView* web_view(const std::string& label) = 0;
  // In creation order.
  virtual std::vector<WindowInfo> windows() const = 0;

  // Every handler added sees every event, in the order added. Answers a handle for removal.
  virtual std::uint64_t add_event_handler(WindowEventHandler handler) = 0;
  virtual void remove_event_handler(std::uint64_t id) = 0;
  virtual void set_menu_handler(MenuHandler handler) = 0;
  // The program's icon, carried by every window without one of its own (those made before as
  // well); window badges are drawn over it. False when the image cannot be read.
  virtual bool set_default_icon(const WindowIcon& icon) = 0;
};

}  // namespace qm::platform
