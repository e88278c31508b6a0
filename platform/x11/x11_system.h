// The system of this machine with the top-level windows of an X display.
// With a window manager that follows EWMH, the windows are its client list
// (_NET_CLIENT_LIST_STACKING, or _NET_CLIENT_LIST) and activation is a
// _NET_ACTIVE_WINDOW request to it; without one (a bare X server such as
// Xvfb), the windows are the root's mapped children and activation raises the
// window and sets the input focus on it. Titles are _NET_WM_NAME, or WM_NAME
// where that is missing. X errors about windows that go away meanwhile are
// absorbed, never fatal.
#pragma once

#include <string>

#include "platform/posix/posix_system.h"

struct _XDisplay;

namespace trimora::platform::x11 {

class X11System : public PosixSystem {
 public:
  // Connects to the display displayName ("": the one $DISPLAY names) at the
  // first window call. Without a display the window calls find nothing.
  explicit X11System(std::string displayName = "") : displayName_(std::move(displayName)) {}
  // cdromInfo: the kernel's list of CD drives, as for PosixSystem.
  X11System(std::string displayName, std::string cdromInfo)
      : PosixSystem(std::move(cdromInfo)), displayName_(std::move(displayName)) {}
  ~X11System() override;
  X11System(const X11System&) = delete;
  X11System& operator=(const X11System&) = delete;

  std::vector<TopLevelWindow> TopLevelWindows() override;
  bool ActivateWindow(WindowId window) override;
  bool HasFocus(WindowId window) override;

 private:
  _XDisplay* Connection();

  std::string displayName_;
  bool tried_ = false;  // the connection was tried (it may have failed)
  _XDisplay* display_ = nullptr;
};

}  // namespace trimora::platform::x11
