/*
 * Keeps windows as plain state and reports changes as events. A Window fires through its manager,
 * whose book holds the windows and passes each event to the handlers. Closing runs in steps:
 * close_requested may be vetoed, then destroyed fires, then the book drops the window. A window
 * owns its web views, and their order in the list is their stacking, topmost last. Menu calls
 * search the menu bar's tree by id, and a click may also land in the latest popup.
 */
#include "platform/fake/fake_window.h"

#include <algorithm>
#include <utility>

namespace qm::platform::fake {
namespace {

// Searches depth first and answers the first match. Separators and items without an id never
// match, so an empty id finds nothing. The pointer leads into the given menu and is good only
// until that menu or the submenu around the item is replaced.
MenuItem* find_item(Menu& menu, const std::string& id) {
  for (auto& item : menu) {
    if (item.kind != MenuItem::Kind::separator && !item.id.empty() && item.id == id) return &item;
    if (MenuItem* found = find_item(item.children, id)) return found;
  }
  return nullptr;
}

// What a real backend could read: PNG bytes (by their signature) or a full set of pixels.
bool readable(const WindowIcon& image) {
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // PNG bytes take precedence over pixels, and there must be something after the eight signature
  // bytes.
  if (!image.png.empty()) {
    return image.png.size() > sizeof kPng &&
           std::equal(kPng, kPng + sizeof kPng, image.png.begin());
  }
  // Four bytes a pixel: a 2 by 2 image needs exactly 16. The width is widened before multiplying
  // so that large sizes do not overflow int.
  return image.width > 0 && image.height > 0 &&
         image.rgba.size() == static_cast<std::size_t>(image.width) * image.height * 4;
}

}  // namespace

void Window::on_ui(const char* what) const {
  require_ui_thread(manager_.loop_, what);
}

void WindowManager::on_ui(const char* what) const {
  require_ui_thread(loop_, what);
}

bool Window::set_icon(const WindowIcon& image) {
  on_ui("fake::Window::set_icon");
  // A refused image leaves the former icon in place.
  if (!readable(image)) return false;
  icon = image;
  return true;
}

bool Window::set_icon_overlay(const std::optional<WindowIcon>& image) {
  on_ui("fake::Window::set_icon_overlay");
  // No image is a valid request and clears the overlay; only an image that is present has to be
  // readable.
  if (image && !readable(*image)) return false;
  icon_overlay = image;
  return true;
}

bool WindowManager::set_default_icon(const WindowIcon& image) {
  on_ui("fake::WindowManager::set_default_icon");
  if (!readable(image)) return false;
  default_icon = image;
  return true;
}

Window::Window(WindowManager& manager, const WindowOptions& options)
    : min_size(options.min_size),
      always_on_top(options.always_on_top),
      resizable(options.resizable),
      kind(options.kind),
      background(options.background),
      manager_(manager),
      label_(options.label),
      title_(options.title),
      size_(options.size),
      position_(options.position.value_or(Point{100, 100})),
      visible_(options.visible),
      maximized_(options.maximized),
      decorated_(options.decorated) {
  // Notes the starting size without firing, so that content_resized later reports a change from
  // it. It runs in the body because content_size reads members that must be set up first.
  last_content_ = content_size();
}

void Window::focus() {
  on_ui("fake::Window::focus");
  if (focused_) return;
  // The others lose the focus, and their events fire, before this window gains it, so handlers
  // never see two focused windows.
  for (auto& w : manager_.book_.all())
    if (w.get() != this && w->focused_) {
      w->focused_ = false;
      manager_.fire(w->label_, WindowEvent(WindowEvent::Kind::focus_changed));
    }
  focused_ = true;
  WindowEvent ev(WindowEvent::Kind::focus_changed);
  ev.focused = true;
  manager_.fire(label_, ev);
}

void Window::close() {
  on_ui("fake::Window::close");
  user_close();
}

bool Window::user_close() {
  // Closing ends the window's life, so after a true answer the caller must not touch it again.
  std::string label = label_;
  WindowEvent ev = manager_.fire(label, WindowEvent(WindowEvent::Kind::close_requested));
  // The veto is read from the event that fire hands back, after the handlers had their chance to
  // set it.
  if (ev.prevent_close) return false;
  destroy();
  return true;
}

void Window::destroy() {
  on_ui("fake::Window::destroy");
  // A copy, because removing the window destroys label_ while the book may still be using the
  // name. The destroyed event goes out first, with the window still in the book.
  std::string label = label_;
  manager_.fire(label, WindowEvent(WindowEvent::Kind::destroyed));
  manager_.remove(label);  // `this` is gone from here on
}

void Window::minimize() {
  on_ui("fake::Window::minimize");
  minimized_ = true;
  manager_.fire(label_, WindowEvent(WindowEvent::Kind::minimized));
}

void Window::unminimize() {
  on_ui("fake::Window::unminimize");
  // A window that is not minimized fires no restored event.
  if (!minimized_) return;
  minimized_ = false;
  manager_.fire(label_, WindowEvent(WindowEvent::Kind::restored));
}

void Window::set_inner_size(const Size& size) {
  on_ui("fake::Window::set_inner_size");
  size_ = size;
  // Each side is raised to the minimum on its own: asking for 300 by 200 with a minimum of 400 by
  // 100 gives 400 by 200. The event carries the adjusted size, and resized comes before any
  // content_resized.
  if (min_size) {
    size_.width = std::max(size_.width, min_size->width);
    size_.height = std::max(size_.height, min_size->height);
  }
  WindowEvent ev(WindowEvent::Kind::resized);
  ev.size = size_;
  manager_.fire(label_, ev);
  content_changed();
}

std::optional<Size> Window::content_size() const {
  on_ui("fake::Window::content_size");
  // There is no size to report until the window is laid out. After that the menu bar takes its
  // height off, but only when it has entries, and the result stops at zero.
  if (!laid_out) return std::nullopt;
  const int bar = menu_bar.empty() ? 0 : menu_bar_height;
  return Size{size_.width, std::max(size_.height - bar, 0)};
}

void Window::set_menu_bar(const Menu& menu) {
  on_ui("fake::Window::set_menu_bar");
  menu_bar = menu;
  // The content size changes when the bar appears or goes away. Swapping one filled menu for
  // another of the same bar height fires nothing.
  content_changed();
}

void Window::lay_out() {
  laid_out = true;
  // Forgetting the last size makes content_changed fire even when the size equals the one noted at
  // construction.
  last_content_.reset();
  content_changed();
}

void Window::content_changed() {
  std::optional<Size> now = content_size();
  if (!now || now == last_content_) return;
  // Stored before firing, so a handler that resizes the window again is compared with the size it
  // was just told.
  last_content_ = now;
  WindowEvent ev(WindowEvent::Kind::content_resized);
  ev.size = *now;
  manager_.fire(label_, ev);
}

void Window::set_position(const Point& position) {
  on_ui("fake::Window::set_position");
  position_ = position;
  WindowEvent ev(WindowEvent::Kind::moved);
  ev.position = position;
  manager_.fire(label_, ev);
}

platform::WebView* Window::add_web_view(const WebViewOptions& options) {
  on_ui("fake::Window::add_web_view");
  // The label must be free across all the manager's windows, not just this one, since fake_view
  // finds a view by label alone.
  if (options.label.empty() || manager_.view_label_taken(options.label)) return nullptr;
  // A new view goes on top. The list holds pointers, so growing or reordering it leaves the views
  // where they are, and the returned pointer stays good until the view is removed.
  views_.push_back(
      std::make_unique<fake::WebView>(manager_.loop_, manager_.context_, label_, options));
  return views_.back().get();
}

platform::WebView* Window::web_view(const std::string& label) {
  on_ui("fake::Window::web_view");
  return fake_view(label);
}

fake::WebView* Window::fake_view(const std::string& label) {
  for (auto& v : views_)
    if (v->label() == label) return v.get();
  return nullptr;
}

std::vector<platform::WebView*> Window::web_views() {
  on_ui("fake::Window::web_views");
  std::vector<platform::WebView*> out;
  for (auto& v : views_) out.push_back(v.get());
  return out;
}

bool Window::remove_web_view(const std::string& label) {
  on_ui("fake::Window::remove_web_view");
  // Erasing destroys the view, which also gives back its data store; pointers to it end here.
  return std::erase_if(views_, [&](const auto& v) { return v->label() == label; }) > 0;
}

bool Window::raise_web_view(const std::string& label) {
  on_ui("fake::Window::raise_web_view");
  auto it = std::find_if(views_.begin(), views_.end(),
                         [&](const auto& v) { return v->label() == label; });
  if (it == views_.end()) return false;
  // Moves one view to the end and keeps the order of the rest: raising a in a, b, c gives b, c, a.
  // Raising the top view changes nothing and still answers true.
  std::rotate(it, it + 1, views_.end());
  return true;
}

platform::WebView* Window::focused_web_view() {
  on_ui("fake::Window::focused_web_view");
  // The focus numbers rise across all views, so the highest in this window is the latest. Views
  // still at 0 are skipped, and null means none here was ever focused.
  fake::WebView* focused = nullptr;
  for (const auto& v : views_)
    if (v->focused_at > 0 && (!focused || v->focused_at > focused->focused_at)) focused = v.get();
  return focused;
}

bool Window::begin_move_drag(const std::string& view_label) {
  on_ui("fake::Window::begin_move_drag");
  fake::WebView* view = fake_view(view_label);
  // A drag starts only while a mouse button is held in that very view.
  if (!view || !view->held_button) return false;
  move_drags.push_back(view_label);
  return true;
}

std::vector<std::string> Window::stacking() const {
  std::vector<std::string> out;
  for (const auto& v : views_) out.push_back(v->label());
  return out;
}

bool Window::set_menu_item_text(const std::string& id, const std::string& text) {
  on_ui("fake::Window::set_menu_item_text");
  MenuItem* item = find_item(menu_bar, id);
  if (item) item->text = text;
  return item != nullptr;
}

bool Window::set_menu_item_enabled(const std::string& id, bool enabled) {
  on_ui("fake::Window::set_menu_item_enabled");
  MenuItem* item = find_item(menu_bar, id);
  if (item) item->enabled = enabled;
  return item != nullptr;
}

bool Window::set_menu_item_checked(const std::string& id, bool checked) {
  on_ui("fake::Window::set_menu_item_checked");
  MenuItem* item = find_item(menu_bar, id);
  // Only check items have a state to set; any other kind is refused and left alone.
  if (item == nullptr || item->kind != MenuItem::Kind::check) return false;
  item->checked = checked;
  return true;
}

bool Window::set_submenu(const std::string& id, const Menu& entries) {
  on_ui("fake::Window::set_submenu");
  MenuItem* item = find_item(menu_bar, id);
  if (item == nullptr || item->kind != MenuItem::Kind::submenu) return false;
  // Copies the entries over the old children, so pointers to items of the old submenu are no
  // longer good.
  item->children = entries;
  return true;
}

const MenuItem* Window::menu_item(const std::string& id) const {
  // The cast lets one search serve both uses: find_item changes nothing, and the result goes back
  // as const.
  return find_item(const_cast<Menu&>(menu_bar), id);
}

bool Window::click_menu_item(const std::string& id) {
  MenuItem* item = find_item(menu_bar, id);
  // The menu bar wins when both hold the id, and only the most recent popup is searched.
  if (item == nullptr && !popups.empty()) item = find_item(popups.back(), id);
  if (item == nullptr || !item->enabled || item->kind == MenuItem::Kind::submenu) return false;
  // A check item flips before the handler hears of it, as a native one does.
  if (item->kind == MenuItem::Kind::check) item->checked = !item->checked;
  // Comes last and passes the id, not the item, since a handler may replace the menu that holds
  // it.
  manager_.book_.menu_activated(label_, id);
  return true;
}

platform::Window* WindowManager::create_window(const WindowOptions& options) {
  on_ui("fake::WindowManager::create_window");
  Window* made = book_.add(options.label, *this, options);
  // Only windows the book really made are recorded.
  if (made) created.push_back(options.label);
  return made;
}

std::vector<WindowInfo> WindowManager::windows() const {
  on_ui("fake::WindowManager::windows");
  return book_.infos();
}

std::uint64_t WindowManager::add_event_handler(WindowEventHandler handler) {
  on_ui("fake::WindowManager::add_event_handler");
  return book_.add_event_handler(std::move(handler));
}

void WindowManager::remove_event_handler(std::uint64_t id) {
  on_ui("fake::WindowManager::remove_event_handler");
  book_.remove_event_handler(id);
}

fake::Window* WindowManager::fake_window(const std::string& label) {
  return book_.find(label);
}

fake::WebView* WindowManager::fake_view(const std::string& label) {
  // The book goes through its windows and asks each for the label, which is how labels are kept
  // unique between windows.
  return book_.find_view(label, [](Window& w, const std::string& l) { return w.fake_view(l); });
}

bool WindowManager::view_label_taken(const std::string& label) {
  return fake_view(label) != nullptr;
}

WindowEvent WindowManager::fire(const std::string& label, WindowEvent event) {
  // The event is this method's own copy. Handlers write their answer into it, and returning it
  // lets user_close read prevent_close.
  book_.emit(label, event);
  return event;
}

void WindowManager::remove(const std::string& label) {
  book_.remove(label);
}

}  // namespace qm::platform::fake
