#pragma once
// What the watcher, the window sweep and the overlay ask of the window system. The X11 layer
// (src/x11/) answers from the X server; tests answer from a table. Every answer comes from the
// current state and never fails: a window that vanished gives the documented fallback.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/picture.h"
#include "base/result.h"
#include "history/close_event.h"

namespace bw {

// The window events the watcher listens to, as the X11 event source reports them.
enum class WindowEventKind : uint8_t {
  Destroy,        // DestroyNotify of a client
  Hide,           // UnmapNotify of a client
  Show,           // MapNotify, or a new client found mapped
  Foreground,     // _NET_ACTIVE_WINDOW now names the window
  Location,       // ConfigureNotify
  MinimizeStart,  // _NET_WM_STATE_HIDDEN set, or WM_STATE Iconic
  // Off, and back on, the current virtual desktop while staying mapped. Window managers unmap
  // windows as they leave the desktop; an unmap that comes with a desktop switch or move is
  // judged by is_cloaked at the hide, so the source reports no Cloaked event for it (a cloak
  // followed by a hide within 300 ms counts as a real close).
  Cloaked,
  Uncloaked,
};

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::Destroy;
  WindowHandle window = 0;
  uint32_t time_ms = 0;  // the X server's 32-bit millisecond time of the event
  bool own = false;      // a window of this program; the watcher skips these
  // A Hide of a window that was on another virtual desktop at the hide, as the source saw it
  // then: a desktop switched away and straight back is over before the watcher could ask.
  bool elsewhere = false;
};

// Where a client window stands for the watcher: a candidate whose close may play, a window whose
// close is seen and left out (with the reason the diagnostics give), or one whose close is no
// close to speak of.
enum class WindowStanding : uint8_t {
  Unseen,        // not shown, gone, or no top-level client of a program
  Candidate,     // a managed, shown window of a normal type on the current desktop
  Minimized,
  OtherDesktop,
  Subrole,       // a menu, tooltip, panel, dock or splash window
};

struct MonitorInfo {
  ScreenRect rect;
  float scale = 1.0f;  // effective DPI / 96, at least 1
};

// The monitor used when the monitor layout cannot be read.
inline constexpr ScreenRect FALLBACK_MONITOR_RECT{0, 0, 7680, 4320};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  virtual WindowStanding window_standing(WindowHandle w) = 0;
  // Worth tracking: a managed, mapped, not minimized top-level window of a normal type.
  bool is_candidate_window(WindowHandle w) {
    return window_standing(w) == WindowStanding::Candidate;
  }
  // The visible frame, decorations included; none when the window is gone.
  virtual std::optional<WindowRect> window_frame_rect(WindowHandle w) = 0;
  // The whole top-level window (the window manager's frame, or the client itself).
  virtual std::optional<WindowRect> window_outer_rect(WindowHandle w) = 0;
  virtual bool is_full_screen_window(WindowHandle w, WindowRect rect,
                                     std::string_view class_name) = 0;
  // The scale of the monitor holding most of rect: effective DPI / 96, at least 1.
  virtual double monitor_scale(WindowRect rect) = 0;
  // Iconified now (WM_STATE Iconic or _NET_WM_STATE_HIDDEN); asked when a window hides, since
  // the window manager's unmap of an iconified window may arrive before its state change.
  virtual bool is_minimized(WindowHandle w) = 0;
  // On another virtual desktop.
  virtual bool is_cloaked(WindowHandle w) = 0;
  virtual bool is_topmost(WindowHandle w) = 0;
  virtual uint32_t window_pid(WindowHandle w) = 0;
  // The file name of the process image; empty on any failure.
  virtual std::string exe_name_for_pid(uint32_t pid) = 0;
  virtual std::string window_title(WindowHandle w) = 0;
  virtual std::string window_class_name(WindowHandle w) = 0;
  // Top-level client windows, top-most first.
  virtual std::vector<WindowHandle> client_windows() = 0;
  virtual std::optional<CursorPos> cursor_position() = 0;
  // The clock of WindowEvent::time_ms, read now.
  virtual uint32_t event_clock_ms() = 0;
  // A full-screen game or presentation has the screen: the active window is full screen.
  virtual bool full_screen_busy() = 0;
  // The whole top-level window's own contents (decorations included) at the size of
  // window_outer_rect; none when it cannot be read.
  virtual std::optional<BgraPicture> capture_window(WindowHandle w) = 0;

  // Changes of the desktop for the window sweep: a descriptor readable when some may have come
  // (-1: none are reported, and the sweep looks at fixed times), whether any came since the
  // last call, and the client windows whose own changes (title, state, contents) count.
  virtual int change_fd() { return -1; }
  virtual bool take_changes() { return true; }
  virtual void watch_changes(const std::vector<WindowHandle>& /*clients*/) {}
};

// The main thread's side of watching: a display connection of its own, the window system that
// the window-event callback asks, and, once selected, the window events of the desktop.
class WindowWatch {
 public:
  virtual ~WindowWatch() = default;
  virtual WindowSystem& windows() = 0;
  // The event selection (start-up's window-event hooks); selecting twice changes nothing.
  virtual Result<void> select_events() = 0;
  virtual void unselect_events() = 0;
  // Appends every window event received since the last call; nothing while unselected.
  virtual void drain(std::vector<WindowEvent>& out) = 0;
  // For the main loop's wait: a descriptor readable when events arrive (-1: none), and whether
  // events were already read in that the descriptor will not announce.
  virtual int wait_fd() const { return -1; }
  virtual bool events_waiting() { return false; }
};

}  // namespace bw
