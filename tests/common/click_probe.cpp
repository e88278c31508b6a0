// click_probe: shows a window on DISPLAY, clicks the middle of it with the
// first button through the XTest extension, as a test does, and exits 0 only
// when both the press and the release reached the window. It waits for the
// window to be shown on the screen first (with a window manager: framed,
// placed and mapped), so a click that goes missing is one that the display's
// window manager took for itself.
#include <poll.h>

#include <chrono>
#include <cstdio>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

using Clock = std::chrono::steady_clock;

// Waits up to seconds for an event on w of a type in mask that done accepts.
template <typename Accept>
bool Await(Display* d, Window w, long mask, double seconds, Accept done) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < deadline) {
    XEvent e;
    if (XCheckWindowEvent(d, w, mask, &e)) {
      if (done(e)) return true;
      continue;
    }
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    ::poll(&p, 1, 20);
  }
  return false;
}

}  // namespace

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "click_probe: no display\n");
    return 2;
  }
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
    std::fprintf(stderr, "click_probe: the display has no XTest extension\n");
    return 2;
  }
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 100, 100, 240, 160, 0, 0, WhitePixel(d, 0));
  XStoreName(d, w, "click probe");
  XSelectInput(d, w, ButtonPressMask | ButtonReleaseMask | VisibilityChangeMask);
  XMapWindow(d, w);
  XSync(d, False);
  if (!Await(d, w, VisibilityChangeMask, 10,
             [](const XEvent& e) { return e.xvisibility.state == VisibilityUnobscured; })) {
    std::fprintf(stderr, "click_probe: the window was not shown\n");
    return 2;
  }
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 120, 80, &x, &y, &child);
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XSync(d, False);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);
  bool pressed = false;
  const bool released = Await(d, w, ButtonPressMask | ButtonReleaseMask, 5, [&](const XEvent& e) {
    if (e.type == ButtonPress && e.xbutton.button == 1) pressed = true;
    return pressed && e.type == ButtonRelease && e.xbutton.button == 1;
  });
  if (!released) {
    std::fprintf(stderr, "click_probe: a left click at (%d, %d) did not reach the window (press %s)\n", x, y,
                 pressed ? "seen" : "not seen");
    return 1;
  }
  XCloseDisplay(d);
  return 0;
}
