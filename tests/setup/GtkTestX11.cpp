#include "setup/GtkTestSupport.h"

// Last: Xlib defines macros such as None that GoogleTest's headers use as names.
#include <X11/Xlib.h>

namespace gtktest {

bool RequestClose(const std::string& display, const std::string& window) {
  ::Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast< ::Window>(std::stoul(window));
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, event.xclient.window, False, NoEventMask, &event);
  XSync(x, False);
  XCloseDisplay(x);
  return true;
}

}  // namespace gtktest
