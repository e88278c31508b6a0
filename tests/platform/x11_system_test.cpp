// Top-level windows by title and their activation on a real X display: each
// case runs under an X server of its own (tests/common/with-xvfb), makes its
// windows there and looks at them through X11System. One case plays a window
// manager that follows EWMH, one needs none, one runs with a real one
// (with-xvfb --wm or TRIMORA_TEST_WM=openbox): each skips on the other kind
// of display.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/x11/x11_system.h"
#include "tests/common/eventually.h"

// Last: Xlib's macros (None, Bool, Status) clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace trimora::platform::x11 {
namespace {

enum class Names { Both, WmNameOnly, NetNameOnly };

class X11SystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* name = std::getenv("DISPLAY");
    ASSERT_NE(name, nullptr) << "no X display: run under tests/common/with-xvfb";
    display_ = XOpenDisplay(name);
    ASSERT_NE(display_, nullptr) << name;
    root_ = DefaultRootWindow(display_);
    system_ = std::make_unique<X11System>(name);
  }
  void TearDown() override {
    system_.reset();
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  Atom A(const char* name) { return XInternAtom(display_, name, False); }

  // Whether a window manager runs on the display (its check window on the root).
  bool WindowManagerRuns() {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool listed = XGetWindowProperty(display_, root_, A("_NET_SUPPORTING_WM_CHECK"), 0, 1, False, XA_WINDOW,
                                           &type, &format, &count, &after, &data) == Success &&
                        count == 1;
    if (data != nullptr) XFree(data);
    return listed;
  }

  // A top-level window of another program, shown when map.
  ::Window Make(const std::string& title, bool map = true, Names names = Names::Both) {
    const ::Window w = XCreateSimpleWindow(display_, root_, 10, 10, 200, 100, 0, 0, 0);
    if (names != Names::NetNameOnly) XStoreName(display_, w, title.c_str());
    if (names != Names::WmNameOnly)
      XChangeProperty(display_, w, A("_NET_WM_NAME"), A("UTF8_STRING"), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    if (map) {
      XSelectInput(display_, w, StructureNotifyMask);
      XMapWindow(display_, w);
      XEvent e;
      do XWindowEvent(display_, w, StructureNotifyMask, &e);
      while (e.type != MapNotify);
    }
    XSync(display_, False);
    return w;
  }

  void SetWindows(::Window on, const char* property, const std::vector<::Window>& windows) {
    std::vector<unsigned long> items(windows.begin(), windows.end());
    XChangeProperty(display_, on, A(property), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(items.size()));
    XSync(display_, False);
  }

  ::Window Focus() {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus;
  }

  Display* display_ = nullptr;
  ::Window root_ = 0;
  std::unique_ptr<X11System> system_;
};

TEST_F(X11SystemTest, ShownWindowsAreFoundByTheirExactTitle) {
  const ::Window drg = Make("DrgToDsc");
  const ::Window eject = Make("Drag-to-Disc   Eject Options", true, Names::WmNameOnly);
  const ::Window utf8 = Make("Grüße", true, Names::NetNameOnly);
  Make("Hidden", false);

  // Newest first; a window manager restacks and lists the new windows in its
  // own time.
  const std::vector<TopLevelWindow> shown = {{utf8, "Grüße"}, {eject, "Drag-to-Disc   Eject Options"}, {drg, "DrgToDsc"}};
  testing::Eventually([&] { return system_->TopLevelWindows() == shown; });
  EXPECT_EQ(system_->TopLevelWindows(), shown);
  EXPECT_EQ(system_->FindWindow("DrgToDsc"), drg);
  EXPECT_EQ(system_->FindWindow("Drag-to-Disc   Eject Options"), eject);
  EXPECT_EQ(system_->FindWindow("Grüße"), utf8);
  EXPECT_EQ(system_->FindWindow("Drag-to-Disc"), 0u);
  EXPECT_EQ(system_->FindWindow("drgtodsc"), 0u);
  EXPECT_EQ(system_->FindWindow("Hidden"), 0u);
}

TEST_F(X11SystemTest, WithoutAWindowManagerActivationRaisesAndFocuses) {
  if (WindowManagerRuns()) GTEST_SKIP() << "a window manager runs: WithAWindowManagerActivationFocuses is its case";
  const ::Window directCd = Make("DirectCD");
  const ::Window other = Make("Other");
  XSetInputFocus(display_, other, RevertToParent, CurrentTime);
  XSync(display_, False);

  EXPECT_TRUE(system_->ActivateWindow(directCd));
  EXPECT_EQ(Focus(), directCd);
  EXPECT_EQ(system_->TopLevelWindows().front().id, directCd);

  const ::Window busy = Make("DrgToDsc - formatting");
  XSetInputFocus(display_, other, RevertToParent, CurrentTime);
  XSync(display_, False);
  EXPECT_TRUE(system_->ActivateWindowTitled("DrgToDsc"));  // the title it begins
  EXPECT_EQ(Focus(), busy);

  // Hidden, gone or no window: refused, and the X errors are not fatal.
  EXPECT_FALSE(system_->ActivateWindow(Make("Hidden", false)));
  XDestroyWindow(display_, other);
  XSync(display_, False);
  EXPECT_FALSE(system_->ActivateWindow(other));
  EXPECT_FALSE(system_->ActivateWindow(0));
  EXPECT_EQ(Focus(), busy);
}

TEST_F(X11SystemTest, AWindowManagersClientListAndActivationRequestAreUsed) {
  // This test plays the window manager: it names its check window on the
  // root, lists the clients and takes the requests sent to the root.
  if (WindowManagerRuns()) GTEST_SKIP() << "a real window manager runs: this case plays one";
  const ::Window check = XCreateSimpleWindow(display_, root_, 0, 0, 1, 1, 0, 0, 0);
  SetWindows(root_, "_NET_SUPPORTING_WM_CHECK", {check});
  SetWindows(check, "_NET_SUPPORTING_WM_CHECK", {check});
  const ::Window drg = Make("DrgToDsc", false);  // a minimised client is listed all the same
  const ::Window eject = Make("Drag-to-Disc   Eject Options", false);
  SetWindows(root_, "_NET_CLIENT_LIST_STACKING", {drg, eject});  // bottom first
  SetWindows(root_, "_NET_CLIENT_LIST", {eject, drg});
  XSelectInput(display_, root_, SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(display_, False);

  EXPECT_EQ(system_->TopLevelWindows(),
            (std::vector<TopLevelWindow>{{eject, "Drag-to-Disc   Eject Options"}, {drg, "DrgToDsc"}}));
  ASSERT_TRUE(system_->ActivateWindow(drg));
  XEvent e{};
  bool received = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!received && std::chrono::steady_clock::now() < deadline) {
    if (XPending(display_) == 0) {
      pollfd p{ConnectionNumber(display_), POLLIN, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    XNextEvent(display_, &e);
    received = e.type == ClientMessage;
  }
  ASSERT_TRUE(received) << "no request reached the window manager";
  EXPECT_EQ(e.xclient.message_type, A("_NET_ACTIVE_WINDOW"));
  EXPECT_EQ(e.xclient.window, drg);
  EXPECT_EQ(e.xclient.format, 32);
  EXPECT_EQ(e.xclient.data.l[0], 2);

  // Without the stacking order, the plain list (oldest first), newest first.
  XDeleteProperty(display_, root_, A("_NET_CLIENT_LIST_STACKING"));
  XSync(display_, False);
  EXPECT_EQ(system_->TopLevelWindows(),
            (std::vector<TopLevelWindow>{{drg, "DrgToDsc"}, {eject, "Drag-to-Disc   Eject Options"}}));

  // A window manager that has gone leaves its list behind: not trusted.
  XDestroyWindow(display_, check);
  XSync(display_, False);
  EXPECT_TRUE(system_->TopLevelWindows().empty());
  XDeleteProperty(display_, root_, A("_NET_SUPPORTING_WM_CHECK"));  // the played one is gone for the next case
  XSync(display_, False);
}

TEST_F(X11SystemTest, WithAWindowManagerActivationFocuses) {
  if (!WindowManagerRuns()) GTEST_SKIP() << "no window manager: run under with-xvfb --wm";
  const ::Window directCd = Make("DirectCD");
  const ::Window other = Make("Other");
  ASSERT_TRUE(system_->ActivateWindow(other));
  // The window manager grants the request in its own time.
  auto focusReaches = [&](::Window w) { return testing::Eventually([&] { return Focus() == w; }); };
  ASSERT_TRUE(focusReaches(other));
  EXPECT_TRUE(system_->ActivateWindowTitled("DirectCD"));
  EXPECT_TRUE(focusReaches(directCd));
  EXPECT_EQ(system_->TopLevelWindows().front().id, directCd) << "the active window is listed first";
}

}  // namespace
}  // namespace trimora::platform::x11
