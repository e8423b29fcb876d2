#pragma once
// One connection to the X server with the atoms and extensions the program uses: the main
// thread's (tray host window, command codes), the watcher's and the overlay thread's. A
// connection belongs to one thread at a time; each thread that talks to X opens its own.
//
// Windows vanish at any moment, so every query here tolerates errors: a failed request gives
// an empty answer and its error is dropped, never printed.

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace bw {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;
using XcbEvent = XcbReply<xcb_generic_event_t>;

struct X11Atoms {
  xcb_atom_t UTF8_STRING = 0;
  xcb_atom_t COMPOUND_TEXT = 0;
  xcb_atom_t WM_STATE = 0;
  xcb_atom_t WM_CHANGE_STATE = 0;
  xcb_atom_t _NET_SUPPORTING_WM_CHECK = 0;
  xcb_atom_t _NET_CLIENT_LIST = 0;
  xcb_atom_t _NET_CLIENT_LIST_STACKING = 0;
  xcb_atom_t _NET_ACTIVE_WINDOW = 0;
  xcb_atom_t _NET_CURRENT_DESKTOP = 0;
  xcb_atom_t _NET_WM_DESKTOP = 0;
  xcb_atom_t _NET_WM_NAME = 0;
  xcb_atom_t _NET_WM_PID = 0;
  xcb_atom_t _NET_FRAME_EXTENTS = 0;
  xcb_atom_t _GTK_FRAME_EXTENTS = 0;
  xcb_atom_t _NET_WM_STATE = 0;
  xcb_atom_t _NET_WM_STATE_HIDDEN = 0;
  xcb_atom_t _NET_WM_STATE_FULLSCREEN = 0;
  xcb_atom_t _NET_WM_STATE_MAXIMIZED_VERT = 0;
  xcb_atom_t _NET_WM_STATE_MAXIMIZED_HORZ = 0;
  xcb_atom_t _NET_WM_STATE_ABOVE = 0;
  xcb_atom_t _NET_WM_STATE_SHADED = 0;
  xcb_atom_t _NET_WM_STATE_SKIP_TASKBAR = 0;
  xcb_atom_t _NET_WM_STATE_SKIP_PAGER = 0;
  xcb_atom_t _NET_WM_WINDOW_TYPE = 0;
  xcb_atom_t _NET_WM_WINDOW_TYPE_DESKTOP = 0;
  xcb_atom_t _NET_WM_WINDOW_TYPE_DOCK = 0;
  xcb_atom_t _NET_WM_WINDOW_TYPE_TOOLBAR = 0;
  xcb_atom_t _NET_WM_WINDOW_TYPE_MENU = 0;
  xcb_atom_t _NET_WM_WINDOW_TYPE_DROPDOWN_MENU = 0;
  xcb_atom_t _NET_WM_WINDOW_TYPE_POPUP_MENU = 0;
  xcb_atom_t _NET_WM_WINDOW_TYPE_TOOLTIP = 0;
  xcb_atom_t _NET_WM_WINDOW_TYPE_NOTIFICATION = 0;
  xcb_atom_t _NET_WM_WINDOW_TYPE_COMBO = 0;
  xcb_atom_t _NET_WM_WINDOW_TYPE_DND = 0;
  xcb_atom_t _NET_WM_WINDOW_TYPE_SPLASH = 0;
  xcb_atom_t _NET_WM_WINDOW_TYPE_NORMAL = 0;
  xcb_atom_t _BW_TIME_STAMP = 0;
  xcb_atom_t _NET_WM_CM = 0;  // _NET_WM_CM_S<screen>
};

// Which optional extensions the server offers (and this program can use).
struct X11Extensions {
  bool shm = false;
  bool composite = false;
  bool res = false;
  bool xfixes = false;
  bool randr = false;  // 1.5 or later: monitors
  bool present = false;
  bool shape = false;
};

// A property as read: its type, item size (8, 16 or 32 bits) and raw bytes.
struct X11Property {
  xcb_atom_t type = 0;
  uint8_t format = 0;
  std::vector<uint8_t> bytes;

  std::vector<uint32_t> u32s() const;
  // The NUL-separated strings of an 8-bit property (WM_CLASS is instance, then class), each
  // within the bytes read: a last string without its NUL ends where the property does. Views
  // into `bytes`.
  std::vector<std::string_view> strings() const;
};

// Reads up to max_items items of a property over `conn`; none when the window or the property
// is missing (or of another type when `type` is not XCB_ATOM_ANY).
std::optional<X11Property> read_property(xcb_connection_t* conn, xcb_window_t w, xcb_atom_t prop,
                                         xcb_atom_t type = XCB_ATOM_ANY, uint32_t max_items = 4096);

class X11Connection;

// The active monitors as RandR 1.5 lists them (GetMonitors); none when the server does not
// answer. Callers check extensions().randr first.
XcbReply<xcb_randr_get_monitors_reply_t> active_monitors(const X11Connection& conn);

class X11Connection {
 public:
  // display: as for XOpenDisplay; null takes $DISPLAY.
  static Result<std::unique_ptr<X11Connection>> open(const char* display = nullptr);
  // The program's own connection to $DISPLAY: a server that is resetting is given a second,
  // and the error texts say what to do when there is no display. Reads the desktop's scale.
  static Result<std::unique_ptr<X11Connection>> connect_desktop();
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  xcb_connection_t* xcb() const { return conn_; }
  xcb_screen_t* screen() const { return screen_; }
  int screen_number() const { return screen_number_; }
  xcb_window_t root() const { return screen_->root; }
  const X11Atoms& atoms() const { return atoms_; }
  const X11Extensions& extensions() const { return ext_; }
  int fd() const { return xcb_get_file_descriptor(conn_); }
  bool broken() const { return xcb_connection_has_error(conn_) != 0; }
  // Desktop scale from Xft.dpi (96 = 1.0), never below 1; read by connect_desktop, else 1.
  double dpi_scale() const { return dpi_scale_; }

  // Reads up to max_items items of a property; none when the window or the property is missing
  // (or of another type when `type` is not XCB_ATOM_ANY).
  std::optional<X11Property> property(xcb_window_t w, xcb_atom_t prop,
                                      xcb_atom_t type = XCB_ATOM_ANY,
                                      uint32_t max_items = 4096) const;
  std::optional<uint32_t> cardinal(xcb_window_t w, xcb_atom_t prop) const;
  std::vector<uint32_t> u32_list(xcb_window_t w, xcb_atom_t prop) const;
  std::optional<xcb_window_t> window_property(xcb_window_t w, xcb_atom_t prop) const;

  xcb_atom_t intern(std::string_view name, bool only_if_exists = false) const;

  // A round trip that makes sure every request sent so far has been handled.
  void sync() const;
  // Sends what is buffered without waiting.
  void flush() const { xcb_flush(conn_); }

  // The server's millisecond clock now, from a property change on a private window (one round
  // trip). Events read meanwhile are kept for next_event().
  uint32_t server_time();
  // The server clock estimated from the last reading and the local monotonic clock (no round
  // trip); used to stamp events that carry no time of their own.
  uint32_t estimated_server_time() const;
  // Records a time stamp seen in an event, so estimates follow the server.
  void note_server_time(uint32_t t);

  // The next event, kept ones first; errors of unchecked requests come through here too (with
  // response_type 0) and are the caller's to drop.
  XcbEvent next_event();
  bool has_kept_events() const { return !kept_.empty(); }
  // Events already read from the socket (kept ones, or ones a reply brought along) that the fd
  // will not announce again; one found in xcb's queue is kept for next_event().
  bool events_waiting();

 private:
  X11Connection() = default;
  void init_atoms();
  void init_extensions();

  xcb_connection_t* conn_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  int screen_number_ = 0;
  X11Atoms atoms_;
  X11Extensions ext_;
  xcb_window_t time_window_ = 0;
  std::deque<XcbEvent> kept_;
  int64_t clock_offset_ms_ = 0;  // server ms minus local monotonic ms
  bool clock_known_ = false;
  double dpi_scale_ = 1.0;
};

// "The five window-event hooks": SubstructureNotify and PropertyChange on the root window.
Result<void> select_window_events(const X11Connection& conn);
void unselect_window_events(const X11Connection& conn);

// The scale for an Xft.dpi text (none when the resource is missing): dpi / 96, at least 1.
double dpi_scale_from_xft_dpi(const std::optional<std::string>& value);

// Local monotonic clock in milliseconds.
int64_t monotonic_ms();

}  // namespace bw
