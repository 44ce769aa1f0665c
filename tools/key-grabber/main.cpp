// key-grabber KEYSYM [ctrl|shift|alt|super|lock]...
// Grabs the key with exactly those modifiers on the root window, prints "grabbed" (or
// "refused" and exits 1), then prints "pressed" for each press until it is killed.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdio>
#include <string>

namespace {

// Holds one passive key grab on the X server and reports its outcome and each press on standard
// output. A failed grab comes back as an asynchronous protocol error, not as a return value, so
// on_error notes it in this flag and main reads the flag after a round trip to the server.
bool refused = false;

// BadAccess means another client already holds this grab. Other errors are dropped, and returning
// keeps the process alive where Xlib's default handler would exit.
int on_error(Display*, XErrorEvent* e) {
  if (e->error_code == BadAccess) refused = true;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: key-grabber KEYSYM [ctrl|shift|alt|super|lock]...\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "key-grabber: no display\n");
    return 1;
  }
  KeySym sym = XStringToKeysym(argv[1]);
  KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
  if (!code) {
    std::fprintf(stderr, "key-grabber: unknown key %s\n", argv[1]);
    return 2;
  }
  unsigned modifiers = 0;
  for (int i = 2; i < argc; ++i) {
    std::string m = argv[i];
    if (m == "ctrl")
      modifiers |= ControlMask;
    else if (m == "shift")
      modifiers |= ShiftMask;
    else if (m == "alt")
      modifiers |= Mod1Mask;
    else if (m == "super")
      modifiers |= Mod4Mask;
    else if (m == "lock")
      modifiers |= LockMask;
    else {
      std::fprintf(stderr, "key-grabber: unknown modifier %s\n", argv[i]);
      return 2;
    }
  }
  XSetErrorHandler(&on_error);
  Window root = DefaultRootWindow(display);
  XGrabKey(display, code, modifiers, root, True, GrabModeAsync, GrabModeAsync);
  // XGrabKey only queues its request. Waiting here lets any error reach on_error before refused is
  // read.
  XSync(display, False);
  std::printf(refused ? "refused\n" : "grabbed\n");
  // Output to a pipe is block buffered, so a waiting reader needs the flush.
  std::fflush(stdout);
  if (refused) return 1;
  XSelectInput(display, root, KeyPressMask);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == KeyPress) {
      std::printf("pressed\n");
      std::fflush(stdout);
    }
  }
}
