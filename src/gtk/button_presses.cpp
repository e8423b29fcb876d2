#include "gtk/button_presses.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

#include "base/system_library.h"

namespace bw {
namespace {

// GDK itself speaks XInput 2 through this library, so it is loaded already; it is only found here.
constexpr const char* XI_SONAME = "libXi.so.6";

// The wheel's steps come as buttons 4 to 7: scrolling another window is no click on it.
bool clicks(int button) { return button < 4 || button > 7; }

struct XiCalls {
  decltype(&::XIQueryVersion) query_version = nullptr;
  decltype(&::XISelectEvents) select_events = nullptr;
};

Result<XiCalls> xi_calls() {
  static const Result<XiCalls> calls = []() -> Result<XiCalls> {
    auto library = SystemLibrary::open(XI_SONAME);
    if (!library.ok()) return Err(library.error());
    XiCalls c;
    SymbolTableLoader load(*library);
    load("XIQueryVersion", c.query_version);
    load("XISelectEvents", c.select_events);
    if (auto done = load.finish(); !done.ok()) return Err(done.error());
    return c;
  }();
  return calls;
}

class XiButtonPressWatch final : public ButtonPressWatch {
 public:
  XiButtonPressWatch(GdkDisplay* display, XiCalls calls, int opcode, Handler on_press)
      : display_(display), calls_(calls), opcode_(opcode), on_press_(std::move(on_press)) {
    gdk_window_add_filter(nullptr, filter, this);
    select(true);
  }

  ~XiButtonPressWatch() override {
    select(false);
    gdk_window_remove_filter(nullptr, filter, this);
  }

 private:
  // Raw events go to whoever asks for them on the root, grabs or not (XInput 2.1 on). Master
  // devices only: GDK keeps its own selection for every device on the root.
  void select(bool on) {
    Display* x = GDK_DISPLAY_XDISPLAY(display_);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (on) XISetMask(bits, XI_RawButtonPress);
    XIEventMask mask{XIAllMasterDevices, on ? int(sizeof bits) : 0, bits};
    gdk_x11_display_error_trap_push(display_);
    calls_.select_events(x, DefaultRootWindow(x), &mask, 1);
    XFlush(x);
    gdk_x11_display_error_trap_pop_ignored(display_);
  }

  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<XiButtonPressWatch*>(data);
    auto* xev = static_cast<XEvent*>(native);
    // GDK has fetched the event's data before its filters run.
    if (xev->type != GenericEvent || xev->xcookie.extension != self->opcode_ ||
        xev->xcookie.evtype != XI_RawButtonPress || !xev->xcookie.data) {
      return GDK_FILTER_CONTINUE;
    }
    const auto* raw = static_cast<const XIRawEvent*>(xev->xcookie.data);
    if (clicks(raw->detail) && self->on_press_) self->on_press_();
    return GDK_FILTER_CONTINUE;
  }

  GdkDisplay* display_;
  XiCalls calls_;
  int opcode_;
  Handler on_press_;
};

}  // namespace

Result<std::unique_ptr<ButtonPressWatch>> ButtonPressWatch::start(Handler on_press) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return Err("没有 X11 显示");
  Result<XiCalls> calls = xi_calls();
  if (!calls.ok()) return Err(calls.error());
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(x, "XInputExtension", &opcode, &event, &error)) {
    return Err("X 服务器没有 XInput 扩展");
  }
  // GDK has announced its own version already where it speaks XInput 2; a lower one asked again
  // is refused and changes nothing.
  int major = 2, minor = 2;
  gdk_x11_display_error_trap_push(display);
  const Status status = calls->query_version(x, &major, &minor);
  gdk_x11_display_error_trap_pop_ignored(display);
  if (status != Success && major < 2) return Err("X 服务器没有 XInput 2");
  return std::unique_ptr<ButtonPressWatch>(
      new XiButtonPressWatch(display, *calls, opcode, std::move(on_press)));
}

}  // namespace bw
