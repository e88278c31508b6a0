#include "platform/x11/x11_system.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace trimora::platform::x11 {
namespace {

thread_local bool gXError = false;

int NoteError(Display*, XErrorEvent*) {
  gXError = true;
  return 0;
}

// While it lives, X errors are noted instead of ending the program (Xlib's
// default). Failed() tells whether one came since it was made.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* d) : display_(d) {
    XSync(display_, False);
    gXError = false;
    previous_ = XSetErrorHandler(NoteError);
  }
  ~ErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  bool Failed() {
    XSync(display_, False);
    return gXError;
  }

 private:
  Display* display_;
  XErrorHandler previous_;
};

Atom AtomOf(Display* d, const char* name) { return XInternAtom(d, name, False); }

// The 32-bit items of a property of type type; false when w has none.
bool Property32(Display* d, Window w, const char* name, Atom type, std::vector<unsigned long>* items) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, AtomOf(d, name), 0, 1 << 16, False, type, &actual, &format, &count, &after, &data) !=
      Success)
    return false;
  const bool ok = data != nullptr && actual == type && format == 32;
  // Xlib hands 32-bit items out as longs.
  if (ok) items->assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
  if (data != nullptr) XFree(data);
  return ok;
}

// True when a window manager that follows EWMH runs: the root's
// _NET_SUPPORTING_WM_CHECK names a window that names itself the same way.
bool WindowManagerRuns(Display* d, Window root) {
  std::vector<unsigned long> check, self;
  return Property32(d, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, &check) && check.size() == 1 &&
         Property32(d, check[0], "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, &self) && self == check;
}

std::string Title(Display* d, Window w) {
  const Atom utf8 = AtomOf(d, "UTF8_STRING");
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, AtomOf(d, "_NET_WM_NAME"), 0, 1 << 16, False, utf8, &actual, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    std::string title;
    if (actual == utf8 && format == 8) title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    if (actual == utf8 && format == 8) return title;
  }
  XTextProperty name{};
  if (!XGetWMName(d, w, &name) || name.value == nullptr) return "";
  std::string title;
  char** list = nullptr;
  int n = 0;
  if (Xutf8TextPropertyToTextList(d, &name, &list, &n) >= Success && list != nullptr) {
    if (n > 0 && list[0] != nullptr) title = list[0];
    XFreeStringList(list);
  }
  XFree(name.value);
  return title;
}

}  // namespace

X11System::~X11System() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

Display* X11System::Connection() {
  if (!tried_) {
    tried_ = true;
    display_ = XOpenDisplay(displayName_.empty() ? nullptr : displayName_.c_str());
  }
  return display_;
}

std::vector<TopLevelWindow> X11System::TopLevelWindows() {
  Display* d = Connection();
  if (d == nullptr) return {};
  ErrorTrap trap(d);
  const Window root = DefaultRootWindow(d);
  std::vector<unsigned long> ids;  // bottom first
  if (!WindowManagerRuns(d, root) || (!Property32(d, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW, &ids) &&
                                      !Property32(d, root, "_NET_CLIENT_LIST", XA_WINDOW, &ids))) {
    ids.clear();
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, root, &rootReturn, &parent, &children, &n) && children != nullptr) {
      for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state != IsUnmapped && !a.override_redirect)
          ids.push_back(children[i]);
      }
    }
    if (children != nullptr) XFree(children);
  }
  std::vector<TopLevelWindow> windows;
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) windows.push_back({*it, Title(d, *it)});
  return windows;
}

bool X11System::ActivateWindow(WindowId window) {
  Display* d = Connection();
  if (d == nullptr || window == 0) return false;
  ErrorTrap trap(d);
  const Window w = static_cast<Window>(window);
  const Window root = DefaultRootWindow(d);
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, w, &a) || trap.Failed()) return false;
  if (WindowManagerRuns(d, root)) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = AtomOf(d, "_NET_ACTIVE_WINDOW");
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // the request comes from the operator's side, as a pager's does
    e.xclient.data.l[1] = CurrentTime;
    e.xclient.data.l[2] = 0;
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  } else {
    if (a.map_state != IsViewable) return false;  // the focus cannot go to a hidden window
    XRaiseWindow(d, w);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
  }
  return !trap.Failed();
}

bool X11System::HasFocus(WindowId window) {
  Display* d = Connection();
  if (d == nullptr || window == 0) return false;
  ErrorTrap trap(d);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  // The focus may sit on a window inside the top-level one (a toolkit's
  // focus proxy): its ancestors up to the root count.
  const Window root = DefaultRootWindow(d);
  while (focus != 0 && focus != PointerRoot && focus != root) {
    if (focus == static_cast<Window>(window)) return !trap.Failed();
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, focus, &rootReturn, &parent, &children, &n)) return false;
    if (children != nullptr) XFree(children);
    focus = parent;
  }
  return false;
}

}  // namespace trimora::platform::x11
