/*
 * Grabs key combinations on the X11 root window and reports their presses and releases to one
 * handler. The constructor opens a private X connection and attaches it to the calling thread's
 * GLib main context; the source callbacks then drain that connection and pass its events to
 * handle(), which matches them against the list of accepted grabs. Requests to grab or release
 * keys run under an error trap, because X reports refusals asynchronously through a process-wide
 * handler. When the display is missing or hangs up, a stored reason makes later registrations
 * fail.
 */
#include "platform/gtk/shortcuts/global_shortcuts.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <glib.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/shortcuts/keysym_names.h"

namespace qm::platform::gtk {
namespace {

// The modifiers a shortcut can ask for. Masking with it drops the Caps Lock, Num Lock and pointer
// button bits from an event's state.
constexpr unsigned kModifierMask = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;

// Collects the errors of one display while a request is checked; other displays' errors go to
// the handler that was installed before.
class ErrorTrap {
 public:
  // Xlib's error handler is process-wide and gets no user data, so current_ is how the static
  // callback finds this trap.
  explicit ErrorTrap(Display* display) : display_(display) {
    current_ = this;
    previous_ = XSetErrorHandler(&ErrorTrap::handle);
  }
  // Errors still on their way now would reach the previous handler, so sync() has to run before
  // the trap ends.
  ~ErrorTrap() {
    XSetErrorHandler(previous_);
    current_ = nullptr;
  }
  // Waits for the server to answer everything sent so far.
  void sync() { XSync(display_, False); }
  bool bad_access() const { return bad_access_; }
  int other_error() const { return other_error_; }

 private:
  static int handle(Display* display, XErrorEvent* event) {
    ErrorTrap* trap = current_;
    if (!trap || display != trap->display_) {
      return trap && trap->previous_ ? trap->previous_(display, event) : 0;
    }
    if (event->error_code == BadAccess) {
      trap->bad_access_ = true;
    } else if (!trap->other_error_) {
      // Only the first error of another kind is kept for the message.
      trap->other_error_ = event->error_code;
    }
    return 0;
  }

  static inline ErrorTrap* current_ = nullptr;
  Display* display_;
  XErrorHandler previous_ = nullptr;
  bool bad_access_ = false;
  int other_error_ = 0;
};

class X11GlobalShortcuts;

// GLib allocates this as one block and hands the callbacks a GSource pointer, so source must stay
// the first member for the casts to hold.
struct XEventSource {
  GSource source;
  GPollFD poll;
  X11GlobalShortcuts* owner;
};

class X11GlobalShortcuts : public GlobalShortcuts {
 public:
  X11GlobalShortcuts() {
    GdkDisplay* gdk = gdk_display_get_default();
    if (gdk && !GDK_IS_X11_DISPLAY(gdk)) {
      unavailable_ = "global shortcuts need an X11 session";
      return;
    }
    // A busy X server can refuse a connection for a moment (its listen queue is full): a few
    // tries before the display counts as absent.
    const char* name = gdk ? gdk_display_get_name(gdk) : nullptr;
    for (int attempt = 0; attempt < 5 && !display_; ++attempt) {
      if (attempt) g_usleep(200 * 1000);
      display_ = XOpenDisplay(name);
    }
    if (!display_) {
      unavailable_ = "there is no X11 display to grab keys on";
      return;
    }
    // Held keys then repeat as presses only, without a release between them.
    XkbSetDetectableAutoRepeat(display_, True, nullptr);
    root_ = DefaultRootWindow(display_);
    numlock_ = numlock_mask();
    static GSourceFuncs funcs = {&prepare, &check, &dispatch, nullptr, nullptr, nullptr};
    auto* source = reinterpret_cast<XEventSource*>(g_source_new(&funcs, sizeof(XEventSource)));
    source->poll.fd = ConnectionNumber(display_);
    source->poll.events = G_IO_IN | G_IO_HUP | G_IO_ERR;
    source->owner = this;
    g_source_add_poll(&source->source, &source->poll);
    GMainContext* context = g_main_context_ref_thread_default();
    g_source_attach(&source->source, context);
    g_main_context_unref(context);
    // Keeps the reference from g_source_new. The context holds its own, so the destructor has to
    // destroy the source as well as unref it.
    source_ = &source->source;
  }

  ~X11GlobalShortcuts() override {
    // The source goes first: its callbacks use display_, which must not be closed while the
    // context can still call them.
    if (source_) {
      g_source_destroy(source_);
      g_source_unref(source_);
    }
    if (display_) XCloseDisplay(display_);
  }

  void set_handler(ShortcutHandler handler) override { handler_ = std::move(handler); }

  // Result<void> rather than util::Status: Xlib defines Status as a macro.
  util::Result<void> register_shortcut(const KeyCombo& shortcut) override {
    if (unavailable_) return util::fail(*unavailable_);
    // A repeated registration succeeds without a second entry, so a single unregister undoes it.
    if (is_registered(shortcut)) return {};
    KeySym sym = XStringToKeysym(keysym_name(shortcut.key).c_str());
    // Zero is no valid X keycode, so it stands both for an unknown name and for a keysym the
    // keyboard lacks.
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
    if (!code) return util::fail("the key " + shortcut.key + " is not on this keyboard");
    Grab grab{shortcut, code, modifiers(shortcut), false};
    ErrorTrap trap(display_);
    for (unsigned locks : lock_variants()) {
      XGrabKey(display_, code, grab.modifiers | locks, root_, False, GrabModeAsync, GrabModeAsync);
    }
    // XGrabKey returns before the server has judged it; without this wait a refusal could arrive
    // after the checks below.
    trap.sync();
    if (trap.bad_access() || trap.other_error()) {
      // Release the variants that were granted before the refusal.
      ungrab(grab);
      if (trap.bad_access()) {
        return util::fail(key_combo_text(shortcut) + " is grabbed by another X client");
      }
      return util::fail("the X server refused the key grab (error " +
                        std::to_string(trap.other_error()) + ")");
    }
    // Reached only once the server has accepted all variants, so grabs_ never lists a partly held
    // shortcut.
    grabs_.push_back(grab);
    return {};
  }

  util::Result<void> unregister_shortcut(const KeyCombo& shortcut) override {
    if (unavailable_) return util::fail(*unavailable_);
    auto it = find(shortcut);
    if (it == grabs_.end()) return {};
    Grab grab = *it;
    // The entry goes even if the server then refuses the release, so its events no longer reach
    // the handler.
    grabs_.erase(it);
    if (!ungrab(grab)) {
      return util::fail("the X server refused to release " + key_combo_text(shortcut));
    }
    return {};
  }

  bool is_registered(const KeyCombo& shortcut) const override {
    return std::any_of(grabs_.begin(), grabs_.end(),
                       [&](const Grab& g) { return g.shortcut == shortcut; });
  }

  // Turns one X event into at most one handler call. The down flag makes a press count once until
  // its release.
  void handle(const XEvent& event) {
    if (event.type != KeyPress && event.type != KeyRelease) return;
    const XKeyEvent& key = event.xkey;
    std::optional<KeyCombo> hit;
    ShortcutState state = ShortcutState::pressed;
    for (auto& grab : grabs_) {
      if (grab.code != key.keycode) continue;
      // With Num Lock on bit 16, Ctrl gives state 20, and 20 & kModifierMask is 4, which is
      // ControlMask, so a plain Ctrl grab still matches.
      if (event.type == KeyPress && (key.state & kModifierMask) == grab.modifiers) {
        if (grab.down) return;  // a held key repeating
        grab.down = true;
        hit = grab.shortcut;
        break;
      }
      // The modifiers may have been let go first: the release belongs to the grab that is down.
      if (event.type == KeyRelease && grab.down) {
        grab.down = false;
        hit = grab.shortcut;
        state = ShortcutState::released;
        break;
      }
    }
    auto handler = handler_;  // the handler may destroy the facility while it runs
    if (hit && handler) handler(*hit, state);
  }

 private:
  struct Grab {
    KeyCombo shortcut;
    KeyCode code;
    unsigned modifiers;
    bool down;
  };

  std::vector<Grab>::iterator find(const KeyCombo& shortcut) {
    return std::find_if(grabs_.begin(), grabs_.end(),
                        [&](const Grab& g) { return g.shortcut == shortcut; });
  }

  static unsigned modifiers(const KeyCombo& s) {
    return (s.ctrl ? ControlMask : 0) | (s.shift ? ShiftMask : 0) | (s.alt ? Mod1Mask : 0) |
           (s.super ? Mod4Mask : 0);
  }

  // The grab must hold whether Caps Lock and Num Lock are on or off.
  std::vector<unsigned> lock_variants() const {
    // X compares a grab's modifiers exactly. For Ctrl+Shift (5) with Num Lock at 16, the grabs
    // made are 5, 7, 21 and 23; without a Num Lock modifier only 5 and 7.
    std::vector<unsigned> out{0, LockMask};
    if (numlock_) out.insert(out.end(), {numlock_, numlock_ | LockMask});
    return out;
  }

  // Must cover the same variants as register_shortcut. Releasing one this client does not hold is
  // no error, so this also works after a partial grab.
  bool ungrab(const Grab& grab) {
    ErrorTrap trap(display_);
    for (unsigned locks : lock_variants()) {
      XUngrabKey(display_, grab.code, grab.modifiers | locks, root_);
    }
    trap.sync();
    return !trap.bad_access() && !trap.other_error();
  }

  // Finds the modifier bit of Num Lock, which depends on the keyboard map. The map is 8 rows of
  // max_keypermod keycodes: with 4 per row, a hit at index 17 is row 4, slot 1, giving 1 << 4 =
  // 16. Zero means no such modifier.
  unsigned numlock_mask() {
    KeyCode numlock = XKeysymToKeycode(display_, XK_Num_Lock);
    if (!numlock) return 0;
    XModifierKeymap* map = XGetModifierMapping(display_);
    unsigned mask = 0;
    for (int m = 0; m < 8 && !mask; ++m) {
      for (int k = 0; k < map->max_keypermod; ++k) {
        if (map->modifiermap[m * map->max_keypermod + k] == numlock) {
          mask = 1u << m;
          break;
        }
      }
    }
    XFreeModifiermap(map);
    return mask;
  }

  // Xlib may already have read events into its own queue, where the descriptor no longer signals
  // them, so XPending is asked before polling. The timeout of -1 lets the poll wait without limit.
  static gboolean prepare(GSource* source, gint* timeout) {
    *timeout = -1;
    return XPending(reinterpret_cast<XEventSource*>(source)->owner->display_) > 0;
  }
  static gboolean check(GSource* source) {
    auto* s = reinterpret_cast<XEventSource*>(source);
    if (s->poll.revents & (G_IO_HUP | G_IO_ERR)) return TRUE;
    return (s->poll.revents & G_IO_IN) || XPending(s->owner->display_) > 0;
  }
  static gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
    auto* s = reinterpret_cast<XEventSource*>(source);
    X11GlobalShortcuts* self = s->owner;
    if (s->poll.revents & (G_IO_HUP | G_IO_ERR)) {
      self->unavailable_ = "the X11 display went away";
      return G_SOURCE_REMOVE;
    }
    // A handler may destroy the facility; then the loop must not read on.
    std::weak_ptr<bool> alive = self->alive_;
    while (XPending(self->display_) > 0) {
      XEvent event;
      XNextEvent(self->display_, &event);
      self->handle(event);
      if (alive.expired()) return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }

  // Once set, register and unregister fail with this text before they touch display_.
  std::optional<std::string> unavailable_;
  Display* display_ = nullptr;
  Window root_ = 0;
  unsigned numlock_ = 0;
  GSource* source_ = nullptr;
  ShortcutHandler handler_;
  std::vector<Grab> grabs_;
  // Held by this object alone, so a weak_ptr to it expires when the object is destroyed.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<GlobalShortcuts> create_x11_global_shortcuts() {
  return std::make_unique<X11GlobalShortcuts>();
}

}  // namespace qm::platform::gtk
