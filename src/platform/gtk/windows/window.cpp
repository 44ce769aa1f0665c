/*
 * Wraps GTK top-level windows, each a vertical box with an optional menu bar over an overlay of
 * web views, and turns toolkit signals into window events. The signal handlers get the Window as
 * user data, update its cached state and emit through the manager, which passes the event to its
 * book. A window ends through destroy(), which emits the last event and then has the manager
 * remove it, so nothing may touch the window afterwards. Building a menu fills an id table and a
 * shortcut list that hold bare widget pointers; both must be emptied whenever those widgets go.
 */
#include "platform/gtk/windows/window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <set>

#include "platform/gtk/shortcuts/keysym_names.h"
#include "platform/gtk/windows/active_window.h"
#include "platform/gtk/windows/window_icon.h"
#include "platform/key_combo.h"

namespace qm::platform::gtk {
namespace {

// The name under which fill_menu stores an entry's id on its widget and item_activated reads it
// back.
constexpr const char* kItemIdKey = "qm-item-id";

// A name GDK does not know gives GDK_KEY_VoidSymbol, which fill_menu tests for before it uses the
// result.
guint keyval_of(const std::string& key) {
  return gdk_keyval_from_name(keysym_name(key).c_str());
}

void set_item_text(GtkWidget* item, const std::string& text) {
  gtk_menu_item_set_label(GTK_MENU_ITEM(item), text.c_str());
}

// Whether the engine renders pages dark (prefers-color-scheme), decided as WebKitGTK decides it.
bool desktop_prefers_dark(GtkWidget* widget) {
  gboolean prefer_dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(gtk_widget_get_settings(widget), "gtk-application-prefer-dark-theme", &prefer_dark,
               "gtk-theme-name", &theme, nullptr);
  // g_object_get returns a copy of the theme name; the owner frees it on every way out of the
  // function.
  GCharPtr owned(theme);
  if (prefer_dark || (theme && g_str_has_suffix(theme, "-dark"))) return true;
  // GTK_THEME is written as name:variant, so "Adwaita:dark" counts as dark here, while the setting
  // above names a dark theme by its suffix, as in "Adwaita-dark".
  const char* forced = g_getenv("GTK_THEME");
  return forced && g_str_has_suffix(forced, ":dark");
}

// Paints the window's own background, which shows until its web views first paint (the
// toolkit's grey otherwise).
void set_background(GtkWidget* window, std::uint32_t rgb) {
  // The mask keeps 24 bits, so the format yields six digits: 0x1E2F becomes #001e2f.
  GCharPtr css(g_strdup_printf("window { background-color: #%06x; }", rgb & 0xFFFFFFu));
  auto provider = GObjectRef<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css.get(), -1, nullptr);
  // The style context takes its own reference to the provider, so the local one may go at the end
  // of the function.
  gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                 GTK_STYLE_PROVIDER(provider.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

// Off the UI thread GTK corrupts its state without a word; a named abort is what shows the caller.
void Window::on_ui(const char* what) const {
  require_ui_thread(manager_.context().loop(), what);
}

void WindowManager::on_ui(const char* what) const {
  require_ui_thread(context_.loop(), what);
}

// Nested in Window so that plain C callbacks can reach its private members. For the event
// handlers, TRUE ends the handling of the event and FALSE lets GTK and the focused widget go on
// with it.
struct Window::Signals {
  static gboolean delete_event(GtkWidget*, GdkEvent*, Window* self) {
    WindowEvent ev(WindowEvent::Kind::close_requested);
    self->manager_.emit(self->label_, ev);
    if (!ev.prevent_close) self->destroy();  // `self` is gone from here on
    // On FALSE, GTK would destroy the widget itself, even when a handler has set prevent_close.
    // The window ends through destroy() or stays.
    return TRUE;
  }
  // Connected to both focus-in and focus-out; the event's `in` field tells them apart.
  static gboolean focus(GtkWidget*, GdkEventFocus* e, Window* self) {
    // A key let go in another window never reaches this one.
    if (e->in == 0) self->held_keys_.clear();
    WindowEvent ev(WindowEvent::Kind::focus_changed);
    ev.focused = e->in != 0;
    self->manager_.emit(self->label_, ev);
    return FALSE;
  }
  // GTK sends this for any change of geometry, so the cached values decide what is reported. Going
  // from 800x600 to 900x600 at the same place emits only `resized`; pulling the left edge changes
  // both and emits `moved` first.
  static gboolean configure(GtkWidget*, GdkEventConfigure*, Window* self) {
    Point pos = self->position();
    Size size = self->inner_size();
    if (pos != self->last_position_) {
      self->last_position_ = pos;
      WindowEvent ev(WindowEvent::Kind::moved);
      ev.position = pos;
      self->manager_.emit(self->label_, ev);
    }
    if (size != self->last_size_) {
      self->last_size_ = size;
      WindowEvent ev(WindowEvent::Kind::resized);
      ev.size = size;
      self->manager_.emit(self->label_, ev);
    }
    return FALSE;
  }
  static gboolean state(GtkWidget*, GdkEventWindowState* e, Window* self) {
    // Some window managers minimise any window they manage, whatever it asks for.
    if (self->dialog_ && (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED))
      gtk_window_deiconify(GTK_WINDOW(self->window_));
    if (self->dialog_ && (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN))
      gtk_window_unfullscreen(GTK_WINDOW(self->window_));
    // new_window_state holds all the flags as they now stand, changed_mask just those that differ.
    // The full screen flag can therefore be copied each time, while the minimised event waits for
    // its bit to change: maximising a window emits neither `minimized` nor `restored`.
    self->fullscreen_ = (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    if (e->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
      self->minimized_ = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
      WindowEvent ev(self->minimized_ ? WindowEvent::Kind::minimized : WindowEvent::Kind::restored);
      self->manager_.emit(self->label_, ev);
    }
    return FALSE;
  }
  // The overlay asks here where each view goes. A view that fills gets the whole overlay; the
  // others get their own bounds with each side at least one pixel, so 0x0 at (10, 20) becomes 1x1
  // there. TRUE says the rectangle is set, FALSE leaves a child that is not one of the views to
  // GTK's own placement.
  static gboolean child_position(GtkOverlay*, GtkWidget* child, GdkRectangle* alloc, Window* self) {
    for (auto& v : self->views_) {
      if (v->widget() != child) continue;
      if (v->fills()) {
        alloc->x = 0;
        alloc->y = 0;
        alloc->width = gtk_widget_get_allocated_width(self->overlay_);
        alloc->height = gtk_widget_get_allocated_height(self->overlay_);
      } else {
        Rect b = v->bounds();
        *alloc = GdkRectangle{b.x, b.y, std::max(b.width, 1), std::max(b.height, 1)};
      }
      return TRUE;
    }
    return FALSE;
  }
  // Menu shortcuts are matched here, before the focused web view sees the key, and for any key
  // (GTK's own accelerators refuse some, Ctrl+Tab among them).
  static gboolean key_press(GtkWidget*, GdkEventKey* e, Window* self) {
    // The window system repeats a held key as presses without releases between them.
    const bool repeat = !self->held_keys_.insert(e->hardware_keycode).second;
    guint key = gdk_keyval_to_lower(e->keyval);
    // Shift+Tab arrives as a keysym of its own. Turned into Tab, with Shift still in the state, it
    // matches a shortcut stored as Tab with the Shift modifier.
    if (key == GDK_KEY_ISO_Left_Tab) key = GDK_KEY_Tab;
    guint state = e->state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK |
                              GDK_MOD4_MASK);
    // The Super key can show up as Mod4 in the event, while fill_menu stores GDK_SUPER_MASK, so
    // the one is rewritten as the other before the comparison.
    if (state & GDK_MOD4_MASK) state = (state & ~GDK_MOD4_MASK) | GDK_SUPER_MASK;
    // Symbols such as "+" need Shift on most layouts; "Ctrl+Plus" means whatever types "+".
    gunichar ch = gdk_keyval_to_unicode(key);
    bool symbol = ch != 0 && g_unichar_isgraph(ch) && !g_unichar_isalnum(ch);
    for (const auto& s : self->shortcuts_) {
      // For a symbol, Shift is dropped on both sides: Ctrl+Shift held while "+" is typed leaves
      // Ctrl, and so does a shortcut stored with Ctrl alone. Letters and digits keep it, so Ctrl+T
      // and Ctrl+Shift+T stay apart.
      guint want = s.mods, have = state;
      if (symbol) {
        want &= ~GDK_SHIFT_MASK;
        have &= ~GDK_SHIFT_MASK;
      }
      // A disabled item does not claim its keys: the search goes on, and without another match the
      // key reaches the page.
      if (s.key != key || want != have || !gtk_widget_is_sensitive(s.item)) continue;
      // A repeat of a once-per-press shortcut is swallowed without activating the item, so the
      // page does not see it either. The item's handler may replace the menu, and with it the list
      // being walked, so the loop has to be left right after this.
      if (!(s.once && repeat)) gtk_menu_item_activate(GTK_MENU_ITEM(s.item));
      return TRUE;
    }
    return FALSE;
  }
  static gboolean key_release(GtkWidget*, GdkEventKey* e, Window* self) {
    // Keys are tracked by hardware code because the keysym can differ between press and release,
    // for instance when Shift is let go first.
    self->held_keys_.erase(e->hardware_keycode);
    return FALSE;
  }

  static void item_activated(GtkMenuItem* item, Window* self) {
    // GTK emits "activate" for a check item whenever its mark changes, also when code changes it.
    // The flag is up during such changes, so only a choice from the menu or a matched shortcut
    // reaches the manager.
    if (self->setting_check_) return;
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
    if (id) self->manager_.menu_activated(self->label_, id);
  }
};

Window::Window(WindowManager& manager, const WindowOptions& o)
    : manager_(manager), label_(o.label), dialog_(o.kind == WindowOptions::Kind::dialog) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // GTK holds its own reference to a top-level window. This extra one keeps the pointer valid
  // until the destructor has destroyed the widget and released it.
  g_object_ref_sink(window_);
  gtk_window_set_title(GTK_WINDOW(window_), o.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), o.size.width, o.size.height);
  gtk_window_set_decorated(GTK_WINDOW(window_), o.decorated);
  gtk_window_set_keep_above(GTK_WINDOW(window_), o.always_on_top);
  // A dialog's type is the one window managers offer neither maximising nor full screen for.
  if (dialog_) gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_UTILITY);
  if (o.background) {
    background_ = desktop_prefers_dark(window_) ? o.background->dark : o.background->light;
    set_background(window_, *background_);
  }
  if (o.position)
    gtk_window_move(GTK_WINDOW(window_), o.position->x, o.position->y);
  else
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);

  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  overlay_ = gtk_overlay_new();
  // The empty event box is the overlay's main child; web views are added above it as overlay
  // children and placed by child_position.
  gtk_container_add(GTK_CONTAINER(overlay_), gtk_event_box_new());
  // The overlay is packed from the end and a menu bar from the start, so the bar lands on top even
  // though it is added later.
  gtk_box_pack_end(GTK_BOX(box_), overlay_, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box_);
  if (o.min_size) set_min_size(*o.min_size);
  if (!o.resizable) {
    // A window that cannot be resized takes its content's request as its size.
    gtk_widget_set_size_request(box_, o.size.width, o.size.height);
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
  }

  g_signal_connect(window_, "delete-event", G_CALLBACK(Signals::delete_event), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(Signals::key_press), this);
  g_signal_connect(window_, "key-release-event", G_CALLBACK(Signals::key_release), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(Signals::focus), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(Signals::focus), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(Signals::configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(Signals::state), this);
  g_signal_connect(overlay_, "get-child-position", G_CALLBACK(Signals::child_position), this);
  track_content();
  // Shows the content but not the window itself, which stays hidden until the last line when the
  // options ask for that.
  gtk_widget_show_all(box_);
  if (o.maximized) gtk_window_maximize(GTK_WINDOW(window_));
  // Starting from the requested size keeps the first configure event from reporting a resize when
  // the window gets just that size.
  last_size_ = o.size;
  if (dialog_) {
    // The functions the window manager may offer, named before the window is first mapped.
    gtk_widget_realize(window_);
    if (GdkWindow* w = gtk_widget_get_window(window_)) {
      // Minimising and maximising are left out of the list, and resizing is offered only for a
      // dialog that allows it. The GDK window that carries the list exists only once the widget is
      // realized.
      const int resize = o.resizable ? GDK_FUNC_RESIZE : 0;
      gdk_window_set_functions(w,
                               static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE | resize));
    }
  }
  if (o.visible) gtk_widget_show(window_);
}

Window::~Window() {
  // The order matters. The flag turns any call of destroy() during the teardown into a no-op, and
  // the signals are cut so that dying widgets cannot call into a half-destroyed object. The views
  // go while the overlay that holds them still stands; the window and the reference to it go last.
  destroying_ = true;
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(overlay_, this);
  stop_tracking_content();
  views_.clear();
  if (popup_) gtk_widget_destroy(popup_);
  gtk_widget_destroy(window_);
  g_object_unref(window_);
}

std::string Window::title() const {
  on_ui("gtk::Window::title");
  const char* t = gtk_window_get_title(GTK_WINDOW(window_));
  return t ? t : "";
}
void Window::set_title(const std::string& title) {
  on_ui("gtk::Window::set_title");
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
}
void Window::show() {
  on_ui("gtk::Window::show");
  gtk_widget_show(window_);
}
void Window::hide() {
  on_ui("gtk::Window::hide");
  gtk_widget_hide(window_);
}
void Window::focus() {
  on_ui("gtk::Window::focus");
  gtk_widget_show(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

void Window::close() {
  on_ui("gtk::Window::close");
  WindowEvent ev(WindowEvent::Kind::close_requested);
  manager_.emit(label_, ev);
  // The same path as the close button's: a handler may veto through the event, otherwise the
  // object is gone when this returns.
  if (!ev.prevent_close) destroy();
}

void Window::destroy() {
  on_ui("gtk::Window::destroy");
  // A handler of the `destroyed` event may call close() or destroy() again; the flag ends that
  // second round here.
  if (destroying_) return;
  destroying_ = true;
  // A copy, because label_ dies with the window while the manager is still removing it by that
  // label.
  std::string label = label_;
  WindowEvent ev(WindowEvent::Kind::destroyed);
  manager_.emit(label, ev);
  manager_.remove(label);
}

void Window::minimize() {
  on_ui("gtk::Window::minimize");
  gtk_window_iconify(GTK_WINDOW(window_));
}
void Window::unminimize() {
  on_ui("gtk::Window::unminimize");
  gtk_window_deiconify(GTK_WINDOW(window_));
  gtk_window_present(GTK_WINDOW(window_));
}
void Window::maximize() {
  on_ui("gtk::Window::maximize");
  gtk_window_maximize(GTK_WINDOW(window_));
}
void Window::unmaximize() {
  on_ui("gtk::Window::unmaximize");
  gtk_window_unmaximize(GTK_WINDOW(window_));
}
void Window::set_fullscreen(bool on) {
  on_ui("gtk::Window::set_fullscreen");
  if (on)
    gtk_window_fullscreen(GTK_WINDOW(window_));
  else
    gtk_window_unfullscreen(GTK_WINDOW(window_));
}

bool Window::begin_move_drag(const std::string& view_label) {
  on_ui("gtk::Window::begin_move_drag");
  WebView* view = gtk_view(view_label);
  const auto press = view ? view->last_press() : std::nullopt;
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  // Without a recorded press there is no button, place or time to start the move from. GDK has
  // state bits for buttons 1 to 5 only, and the check below needs one.
  if (!press || !gdk_window || press->button < 1 || press->button > 5) return false;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk_window));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return false;
  // A press already released would leave the window following a pointer nobody holds.
  GdkModifierType mask{};
  gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &mask);
  // The button bits follow one another: button 1 shifts by 0, and button 3 shifts by 2 to give
  // GDK_BUTTON3_MASK.
  if (!(mask & (GDK_BUTTON1_MASK << (press->button - 1)))) return false;
  gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(press->button), press->root_x,
                             press->root_y, press->time);
  return true;
}

bool Window::is_visible() const {
  on_ui("gtk::Window::is_visible");
  return gtk_widget_get_visible(window_);
}
bool Window::is_maximized() const {
  on_ui("gtk::Window::is_maximized");
  return gtk_window_is_maximized(GTK_WINDOW(window_));
}
bool Window::is_focused() const {
  on_ui("gtk::Window::is_focused");
  return gtk_window_is_active(GTK_WINDOW(window_)) || is_desktop_active_window(window_);
}
bool Window::is_decorated() const {
  on_ui("gtk::Window::is_decorated");
  return gtk_window_get_decorated(GTK_WINDOW(window_));
}

Size Window::inner_size() const {
  on_ui("gtk::Window::inner_size");
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  return {w, h};
}
void Window::set_inner_size(const Size& size) {
  on_ui("gtk::Window::set_inner_size");
  // GTK refuses sizes below one, so 0x300 is asked for as 1x300.
  gtk_window_resize(GTK_WINDOW(window_), std::max(size.width, 1), std::max(size.height, 1));
}
Point Window::position() const {
  on_ui("gtk::Window::position");
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  return {x, y};
}
void Window::set_position(const Point& p) {
  on_ui("gtk::Window::set_position");
  gtk_window_move(GTK_WINDOW(window_), p.x, p.y);
}
void Window::set_min_size(const Size& size) {
  on_ui("gtk::Window::set_min_size");
  GdkGeometry geom{};
  geom.min_width = size.width;
  geom.min_height = size.height;
  // The flag says which fields of the geometry count; the others stay zero and are ignored.
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geom, GDK_HINT_MIN_SIZE);
}
void Window::set_decorated(bool decorated) {
  on_ui("gtk::Window::set_decorated");
  gtk_window_set_decorated(GTK_WINDOW(window_), decorated);
}
void Window::set_always_on_top(bool on) {
  on_ui("gtk::Window::set_always_on_top");
  gtk_window_set_keep_above(GTK_WINDOW(window_), on);
}

bool Window::set_icon(const WindowIcon& icon) {
  on_ui("gtk::Window::set_icon");
  auto pixbuf = pixbuf_from_icon(icon);
  // An image that cannot be read leaves the present icon as it was.
  if (!pixbuf) return false;
  base_icon_ = std::move(pixbuf);
  apply_icon();
  return true;
}

bool Window::set_icon_overlay(const std::optional<WindowIcon>& overlay) {
  on_ui("gtk::Window::set_icon_overlay");
  // Stays empty when no overlay is given, which takes the present badge away. An overlay that
  // cannot be read returns before the assignment, so the old badge stays.
  GObjectRef<GdkPixbuf> pixbuf;
  if (overlay) {
    pixbuf = pixbuf_from_icon(*overlay);
    if (!pixbuf) return false;
  }
  overlay_icon_ = std::move(pixbuf);
  apply_icon();
  return true;
}

void Window::apply_icon() {
  GdkPixbuf* base = base_icon_.get();
  GList* defaults = nullptr;
  if (!base) {
    // Without an icon of its own the window shows the program's default, the badge over it.
    defaults = gtk_window_get_default_icon_list();
    // The widest default wins, so the badge is drawn over the most detailed one: of 16, 48 and 32
    // pixels, 48 is taken. Equal widths keep the first.
    for (GList* l = defaults; l; l = l->next) {
      auto* candidate = static_cast<GdkPixbuf*>(l->data);
      if (!base || gdk_pixbuf_get_width(candidate) > gdk_pixbuf_get_width(base)) base = candidate;
    }
  }
  auto shown = icon_with_overlay(base, overlay_icon_.get());
  // Only the list's nodes belong to the caller; the pixbufs in it stay with GTK, so `base` is not
  // released here.
  g_list_free(defaults);
  gtk_window_set_icon(GTK_WINDOW(window_), shown.get());
}

void Window::default_icon_changed() {
  // GTK hands a new default only to windows that had one when they were shown: it is set here.
  if (!base_icon_) apply_icon();
}

platform::WebView* Window::add_web_view(const WebViewOptions& options) {
  on_ui("gtk::Window::add_web_view");
  return add_related_view(options, nullptr);
}

WebView* Window::add_related_view(const WebViewOptions& options, WebKitWebView* related) {
  // View labels are unique across all the manager's windows, not just this one. An empty or taken
  // label gives null and creates nothing.
  if (options.label.empty() || manager_.view_label_taken(options.label)) return nullptr;
  // The view has to be in views_ before its widget joins the overlay, because child_position finds
  // it there by its widget.
  views_.push_back(std::make_unique<WebView>(manager_.context(), *this, options, related));
  WebView* v = views_.back().get();
  // An empty document paints white: until the view's first page, it paints the window's colour.
  if (background_) v->paint_until_first_page(*background_);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), v->widget());
  return v;
}

platform::WebView* Window::web_view(const std::string& label) {
  on_ui("gtk::Window::web_view");
  return gtk_view(label);
}

WebView* Window::gtk_view(const std::string& label) {
  for (auto& v : views_)
    if (v->label() == label) return v.get();
  return nullptr;
}

std::vector<platform::WebView*> Window::web_views() {
  on_ui("gtk::Window::web_views");
  std::vector<platform::WebView*> out;
  for (auto& v : views_) out.push_back(v.get());
  return out;
}

bool Window::remove_web_view(const std::string& label) {
  on_ui("gtk::Window::remove_web_view");
  auto it =
      std::find_if(views_.begin(), views_.end(), [&](auto& v) { return v->label() == label; });
  if (it == views_.end()) return false;
  views_.erase(it);
  return true;
}

bool Window::raise_web_view(const std::string& label) {
  on_ui("gtk::Window::raise_web_view");
  auto it =
      std::find_if(views_.begin(), views_.end(), [&](auto& v) { return v->label() == label; });
  if (it == views_.end()) return false;
  // Position -1 is the end of the overlay's order, which is drawn on top. The rotation gives
  // views_ the same order: raising a in a, b, c leaves b, c, a.
  gtk_overlay_reorder_overlay(GTK_OVERLAY(overlay_), (*it)->widget(), -1);
  std::rotate(it, it + 1, views_.end());
  return true;
}

platform::WebView* Window::focused_web_view() {
  on_ui("gtk::Window::focused_web_view");
  // GTK remembers the focus widget of a window that is not active too, so this also answers for a
  // window in the background. The focus may lie on a widget inside the view, hence the ancestor
  // test.
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window_));
  if (!focus) return nullptr;
  for (auto& v : views_)
    if (focus == v->widget() || gtk_widget_is_ancestor(focus, v->widget())) return v.get();
  return nullptr;
}

void Window::relayout() {
  // A new size request makes the overlay place its children again, and child_position then reads
  // each view's current bounds.
  gtk_widget_queue_resize(overlay_);
}

// Works together with fill_menu, which calls back here for each submenu, so nesting may go to any
// depth. `items` is null for a popup: its entries still report their activation, but no ids or
// shortcuts are recorded.
GtkWidget* Window::build_menu(const Menu& menu, bool bar,
                              std::map<std::string, GtkWidget*>* items) {
  GtkWidget* shell = bar ? gtk_menu_bar_new() : gtk_menu_new();
  fill_menu(shell, menu, items);
  return shell;
}

void Window::fill_menu(GtkWidget* shell, const Menu& menu,
                       std::map<std::string, GtkWidget*>* items) {
  for (const auto& entry : menu) {
    GtkWidget* item = nullptr;
    switch (entry.kind) {
      case MenuItem::Kind::separator:
        item = gtk_separator_menu_item_new();
        break;
      case MenuItem::Kind::submenu:
        item = gtk_menu_item_new_with_label(entry.text.c_str());
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_menu(entry.children, false, items));
        // Recorded so that set_submenu can find the entry by its id later.
        if (items && !entry.id.empty()) (*items)[entry.id] = item;
        break;
      case MenuItem::Kind::check:
        item = gtk_check_menu_item_new_with_label(entry.text.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
        break;
      case MenuItem::Kind::item:
        item = gtk_menu_item_new_with_label(entry.text.c_str());
        break;
    }
    if (entry.kind == MenuItem::Kind::item || entry.kind == MenuItem::Kind::check) {
      // The item owns this copy of the id and frees it when it goes, so the Menu passed in need
      // not outlive the call.
      g_object_set_data_full(G_OBJECT(item), kItemIdKey, g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(Signals::item_activated), this);
      if (items && !entry.id.empty()) (*items)[entry.id] = item;
      // An accelerator is both shown and matched by key_press. Without one, shown_keys only puts
      // its text beside the label, and the keys themselves are left to whoever handles them.
      const bool taken = !entry.accelerator.empty();
      auto acc =
          parse_key_combo(taken ? entry.accelerator : entry.shown_keys, RepeatedModifiers::merged);
      guint key = acc ? keyval_of(acc->key) : 0;
      if (items && key != 0 && key != GDK_KEY_VoidSymbol) {
        guint mods = (acc->ctrl ? GDK_CONTROL_MASK : 0) | (acc->shift ? GDK_SHIFT_MASK : 0) |
                     (acc->alt ? GDK_MOD1_MASK : 0) | (acc->super ? GDK_SUPER_MASK : 0);
        // The modifiers are built from the same masks that key_press reduces an event to; a mask
        // added here has to be kept there too, or the shortcut will not match.
        if (taken) shortcuts_.push_back({key, mods, item, entry.once_per_press});
        if (GtkWidget* text = gtk_bin_get_child(GTK_BIN(item)); GTK_IS_ACCEL_LABEL(text))
          gtk_accel_label_set_accel(GTK_ACCEL_LABEL(text), key, static_cast<GdkModifierType>(mods));
      }
    }
    gtk_widget_set_sensitive(item, entry.enabled);
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
  }
  gtk_widget_show_all(shell);
}

void Window::set_menu_bar(const Menu& menu) {
  on_ui("gtk::Window::set_menu_bar");
  if (menubar_) {
    gtk_widget_destroy(menubar_);
    menubar_ = nullptr;
  }
  // Both tables still point at items that went with the old bar. They are emptied before the early
  // return, since an empty menu leaves the window without a bar and without shortcuts.
  menu_items_.clear();
  shortcuts_.clear();
  if (menu.empty()) return;
  setting_check_ = true;
  menubar_ = build_menu(menu, true, &menu_items_);
  setting_check_ = false;
  gtk_box_pack_start(GTK_BOX(box_), menubar_, FALSE, FALSE, 0);
}

bool Window::set_menu_item_text(const std::string& id, const std::string& text) {
  on_ui("gtk::Window::set_menu_item_text");
  auto it = menu_items_.find(id);
  if (it == menu_items_.end()) return false;
  set_item_text(it->second, text);
  return true;
}

bool Window::set_menu_item_enabled(const std::string& id, bool enabled) {
  on_ui("gtk::Window::set_menu_item_enabled");
  auto it = menu_items_.find(id);
  if (it == menu_items_.end()) return false;
  gtk_widget_set_sensitive(it->second, enabled);
  return true;
}

bool Window::set_menu_item_checked(const std::string& id, bool checked) {
  on_ui("gtk::Window::set_menu_item_checked");
  auto it = menu_items_.find(id);
  // False for an unknown id and also for an entry that is not a check item.
  if (it == menu_items_.end() || !GTK_IS_CHECK_MENU_ITEM(it->second)) return false;
  setting_check_ = true;  // a programmatic change is no click
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(it->second), checked);
  setting_check_ = false;
  return true;
}

namespace {

// The items of a menu and of the submenus below it.
void collect_items(GtkWidget* menu, std::set<GtkWidget*>& out) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* c = children; c; c = c->next) {
    auto* item = static_cast<GtkWidget*>(c->data);
    out.insert(item);
    if (GTK_IS_MENU_ITEM(item)) {
      // A submenu is not among the container children of its item, so it is asked for separately.
      if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) collect_items(sub, out);
    }
  }
  g_list_free(children);
}

}  // namespace

bool Window::set_submenu(const std::string& id, const Menu& entries) {
  on_ui("gtk::Window::set_submenu");
  auto it = menu_items_.find(id);
  if (it == menu_items_.end() || !GTK_IS_MENU_ITEM(it->second)) return false;
  GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(it->second));
  if (!menu) return false;
  // The old entries go from the id table and the shortcuts before their widgets go.
  std::set<GtkWidget*> old;
  // Starts at the submenu's children, so the entry that opens it is not collected: it keeps its id
  // and can be filled again.
  collect_items(menu, old);
  std::erase_if(menu_items_, [&](const auto& kv) { return old.contains(kv.second); });
  std::erase_if(shortcuts_, [&](const Shortcut& s) { return old.contains(s.item); });
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  // The list is a copy of the menu's own, so destroying the widgets while walking it does not
  // disturb the walk.
  for (GList* c = children; c; c = c->next) gtk_widget_destroy(static_cast<GtkWidget*>(c->data));
  g_list_free(children);
  setting_check_ = true;
  fill_menu(menu, entries, &menu_items_);
  setting_check_ = false;
  return true;
}

void Window::popup_menu(const Menu& menu, std::optional<Point> at) {
  on_ui("gtk::Window::popup_menu");
  // A popup is kept after it closes and goes when the next one opens or the window ends, so at
  // most one exists per window.
  if (popup_) gtk_widget_destroy(popup_);
  setting_check_ = true;
  popup_ = build_menu(menu, false, nullptr);
  setting_check_ = false;
  gtk_menu_attach_to_widget(GTK_MENU(popup_), window_, nullptr);
  if (at) {
    // A one-pixel rectangle stands for the point; with both anchors at the north-west, the menu's
    // top left corner is put on it.
    GdkRectangle r{at->x, at->y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(popup_), gtk_widget_get_window(overlay_), &r,
                           GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(popup_), nullptr);
  }
}

WindowManager::~WindowManager() {
  // Tear down without events: the handlers may already be gone.
  book_.clear();
}

platform::Window* WindowManager::create_window(const WindowOptions& options) {
  on_ui("gtk::WindowManager::create_window");
  return book_.add(options.label, *this, options);
}

platform::WebView* WindowManager::web_view(const std::string& label) {
  on_ui("gtk::WindowManager::web_view");
  return book_.find_view(label, [](Window& w, const std::string& l) { return w.gtk_view(l); });
}

std::vector<WindowInfo> WindowManager::windows() const {
  on_ui("gtk::WindowManager::windows");
  return book_.infos();
}

std::uint64_t WindowManager::add_event_handler(WindowEventHandler handler) {
  on_ui("gtk::WindowManager::add_event_handler");
  return book_.add_event_handler(std::move(handler));
}

void WindowManager::remove_event_handler(std::uint64_t id) {
  on_ui("gtk::WindowManager::remove_event_handler");
  book_.remove_event_handler(id);
}

bool WindowManager::set_default_icon(const WindowIcon& icon) {
  on_ui("gtk::WindowManager::set_default_icon");
  auto pixbuf = pixbuf_from_icon(icon);
  if (!pixbuf) return false;
  gtk_window_set_default_icon(pixbuf.get());
  // The new default has to be set before this loop, because apply_icon reads it back from GTK.
  // Windows with an icon of their own are left alone.
  for (auto& w : book_.all()) w->default_icon_changed();
  return true;
}

Window* WindowManager::gtk_window(const std::string& label) {
  return book_.find(label);
}

bool WindowManager::view_label_taken(const std::string& label) {
  return web_view(label) != nullptr;
}

// The event is passed by reference so that a handler's prevent_close gets back to the caller,
// which decides by it whether to destroy the window.
void WindowManager::emit(const std::string& label, WindowEvent& event) {
  book_.emit(label, event);
}

void WindowManager::menu_activated(const std::string& window_label, const std::string& id) {
  book_.menu_activated(window_label, id);
}

// Ends the Window under that label; destroy() calls it as its very last step for that reason.
void WindowManager::remove(const std::string& label) {
  book_.remove(label);
}

}  // namespace qm::platform::gtk
